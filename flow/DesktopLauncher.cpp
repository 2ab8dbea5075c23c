#include "flow/DesktopLauncher.h"

#include "flow/DetachedProcess.h"

namespace DesktopLauncher
{
namespace
{
bool isUnreserved (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isOpenableItem (const juce::File& item)
{
    // Every full path starts with "/", so xdg-open can never mistake one for an option.
    return item.getFullPathName().startsWithChar ('/');
}
} // namespace

bool openUrlInBrowser (const juce::String& address)
{
    if (address.isEmpty() || address.startsWithChar ('-'))
        return false;

    return DetachedProcess::start ({ "xdg-open", address });
}

bool openFile (const juce::File& item)
{
    if (! isOpenableItem (item))
        return false;

    return DetachedProcess::start ({ "xdg-open", item.getFullPathName() });
}

bool openFileAndConfirm (const juce::File& item, int timeoutMs, const std::atomic<bool>* stop)
{
    if (! isOpenableItem (item))
        return false;

    return DetachedProcess::startAndWait ({ "xdg-open", item.getFullPathName() }, timeoutMs, stop) !=
           DetachedProcess::Outcome::failed;
}

bool revealInFileManager (const juce::File& item)
{
    if (! isOpenableItem (item))
        return false;

    // gdbus reads the list as GVariant text; the percent-encoded address holds no quote, so
    // it cannot end the string literal early.
    const juce::StringArray showItems { "gdbus",
                                        "call",
                                        "--session",
                                        "--timeout",
                                        "10",
                                        "--dest",
                                        "org.freedesktop.FileManager1",
                                        "--object-path",
                                        "/org/freedesktop/FileManager1",
                                        "--method",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "['" + fileUri (item) + "']",
                                        "''" };

    const juce::StringArray openParent { "xdg-open", item.getParentDirectory().getFullPathName() };

    return DetachedProcess::startChain ({ showItems, openParent });
}

juce::String fileUri (const juce::File& item)
{
    static constexpr const char* hexDigits = "0123456789ABCDEF";
    juce::String uri ("file://");

    for (const auto* p = item.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (isUnreserved (c) || c == '/')
        {
            uri << juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        }
        else
        {
            const auto byte = (unsigned char) c;
            uri << "%" << juce::String::charToString ((juce::juce_wchar) hexDigits[byte >> 4])
                << juce::String::charToString ((juce::juce_wchar) hexDigits[byte & 15]);
        }
    }

    return uri;
}
} // namespace DesktopLauncher
