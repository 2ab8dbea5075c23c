#pragma once

#include "webview/WebBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <string>

namespace ruvo::test
{
/** The plug-in's processor, created as a given format would create it, with its editor (not
    on screen, so no web engine starts). Talks to the editor's web view the way the page does:
    through the text the page's library posts, and by watching the scripts sent back.
*/
class EditorHarness : private ruvo::WebBrowserComponent::ScriptObserver
{
public:
    explicit EditorHarness (juce::AudioProcessor::WrapperType wrapperType)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapperType);
        processor.reset (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        editor.reset (processor->createEditor());

        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<ruvo::WebBrowserComponent*> (child))
                webView = found;

        if (webView != nullptr)
            webView->addScriptObserver (this);
    }

    ~EditorHarness() override
    {
        if (webView != nullptr)
            webView->removeScriptObserver (this);

        editor.reset();
        processor.reset();
    }

    /** Posts the page library's call of sendToPlugin with the parameters given as JSON text;
        returns the scripts the native side evaluated meanwhile.
    */
    juce::StringArray callSendToPlugin (const juce::String& paramsJson, int resultId)
    {
        return post (R"({"eventId":"__juce__invoke","payload":{"name":"sendToPlugin","params":)" + paramsJson +
                     R"(,"resultId":)" + juce::String (resultId) + "}}");
    }

    /** The page's sendToPlugin(messageText). */
    juce::StringArray send (const juce::String& messageText, int resultId)
    {
        return callSendToPlugin ("[" + juce::JSON::toString (messageText) + "]", resultId);
    }

    /** Posts any text as the page would post it. */
    juce::StringArray post (const juce::String& pageText)
    {
        scripts.clear();
        webView->handleMessageFromPage (pageText);
        return scripts;
    }

    /** Deletes the editor alone, as a host does when the user closes the plug-in's window. */
    void closeEditor()
    {
        if (webView != nullptr)
            webView->removeScriptObserver (this);

        webView = nullptr;
        editor.reset();
    }

    ruvo::WebBrowserComponent* getWebView() const { return webView; }
    juce::AudioProcessorEditor& getEditor() const { return *editor; }

private:
    void scriptEvaluated (const juce::String& script) override { scripts.add (script); }

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ruvo::WebBrowserComponent* webView = nullptr;
    juce::StringArray scripts;
};

inline void appendUtf8 (std::string& out, juce::uint32 codePoint)
{
    if (codePoint < 0x80)
    {
        out += (char) codePoint;
    }
    else if (codePoint < 0x800)
    {
        out += (char) (0xc0 | (codePoint >> 6));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += (char) (0xe0 | (codePoint >> 12));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (codePoint >> 18));
        out += (char) (0x80 | ((codePoint >> 12) & 0x3f));
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        out += (char) (0x80 | (codePoint & 0x3f));
    }
}

/** Decodes a JSON string literal strictly, as the page's JSON.parse reads it: only JSON's
    escapes, surrogate pairs joined. (The framework's parser is more lenient, and splits
    pairs.) Nothing if the whole text is not one valid literal.
*/
inline std::optional<juce::String> decodeStringLiteral (const juce::String& literal)
{
    const std::string in (literal.toRawUTF8());

    if (in.size() < 2 || in.front() != '"' || in.back() != '"')
        return {};

    const auto end = in.size() - 1;

    const auto readHex4 = [&] (size_t at, juce::uint32& value)
    {
        if (at + 4 > end)
            return false;

        value = 0;

        for (size_t k = at; k < at + 4; ++k)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) in[k]);

            if (digit < 0)
                return false;

            value = value * 16 + (juce::uint32) digit;
        }

        return true;
    };

    std::string out;

    for (size_t i = 1; i < end; ++i)
    {
        const auto c = (unsigned char) in[i];

        if (c == '"' || c < 0x20)
            return {};

        if (c != '\\')
        {
            out += (char) c;
            continue;
        }

        if (++i >= end)
            return {};

        switch (in[i])
        {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
        {
            juce::uint32 codePoint = 0, low = 0;

            if (! readHex4 (i + 1, codePoint))
                return {};

            i += 4;

            if (codePoint >= 0xd800 && codePoint < 0xdc00 && i + 2 < end && in[i + 1] == '\\' && in[i + 2] == 'u' &&
                readHex4 (i + 3, low) && low >= 0xdc00 && low < 0xe000)
            {
                codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (low - 0xdc00);
                i += 6;
            }

            appendUtf8 (out, codePoint);
            break;
        }
        default:
            return {};
        }
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

/** The text between a known start and end of a script, when the script has that form. */
inline std::optional<juce::String> argumentOf (const juce::String& script, const juce::String& start,
                                               const juce::String& end)
{
    if (! script.startsWith (start) || ! script.endsWith (end) || script.length() < start.length() + end.length())
        return {};

    return script.substring (start.length(), script.length() - end.length());
}

/** The message text a script hands to window.__onPluginMessage, if it is such a script. */
inline std::optional<juce::String> pageMessageOf (const juce::String& script)
{
    if (const auto literal = argumentOf (script, "if(window.__onPluginMessage) window.__onPluginMessage(", ");"))
        return decodeStringLiteral (*literal);

    return {};
}

} // namespace ruvo::test
