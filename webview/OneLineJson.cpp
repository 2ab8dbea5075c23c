#include "webview/OneLineJson.h"

#include <string>

juce::String toOneLineJson (const juce::var& value)
{
#if JUCE_MAJOR_VERSION >= 8
    // JUCE 8 writes other characters as UTF-8 unless told otherwise; the page gets ASCII from
    // either version.
    const auto text = juce::JSON::toString (value, juce::JSON::FormatOptions {}
                                                       .withSpacing (juce::JSON::Spacing::singleLine)
                                                       .withEncoding (juce::JSON::Encoding::ascii));
#else
    const auto text = juce::JSON::toString (value, true);
#endif

    if (! text.contains ("\\a"))
        return text;

    // The writer's output is ASCII (it escapes everything else), and every backslash in it
    // starts an escape (a backslash of the content is itself escaped), so reading the escapes
    // pair by pair finds exactly the "\a" ones.
    const std::string in (text.toRawUTF8());
    std::string out;
    out.reserve (in.size() + 16);

    for (size_t i = 0; i < in.size(); ++i)
    {
        out += in[i];

        if (in[i] != '\\' || i + 1 == in.size())
            continue;

        const auto escaped = in[++i];

        if (escaped == 'a')
            out += "u0007";
        else
            out += escaped;
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
