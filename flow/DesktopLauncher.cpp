#include "flow/DesktopLauncher.h"

#include "flow/BackgroundWorkers.h"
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

/** Launches waiting for a place, beyond those in flight; any more are dropped. */
constexpr int launchesWaiting = 16;

/** A launch counts as in flight until its programs end, or for this long at most (an opener
    may stay for the lifetime of what it opened). */
constexpr int launchHoldMs = 10000;

std::atomic<int> launchesPending { 0 };

/** Starts the commands, detached, through the few launch workers: at most
    maxLaunchesInFlight() chains run at once, and a burst beyond those and the waiting ones is
    dropped, so a page cannot start processes without bound. The programs are found now, on
    the caller's PATH. False when none is found or the launch was dropped. */
bool launchBounded (std::vector<juce::StringArray> commands)
{
    std::vector<juce::StringArray> found;

    for (auto& command : commands)
    {
        const auto program = command.isEmpty() ? juce::File() : DetachedProcess::findProgram (command[0]);

        if (program == juce::File())
            continue;

        command.set (0, program.getFullPathName());
        found.push_back (std::move (command));
    }

    if (found.empty())
        return false;

    if (++launchesPending > maxLaunchesInFlight() + launchesWaiting)
    {
        --launchesPending;
        return false;
    }

    const auto queued =
        BackgroundWorkers::launch (BackgroundWorkers::Kind::desktopLaunch,
                                   [found = std::move (found)] (const BackgroundWorkers::StopFlag& stop)
                                   {
                                       // The module going away starts nothing more.
                                       if (! stop.isRaised())
                                           DetachedProcess::startChainAndWait (found, launchHoldMs, stop);
                                       --launchesPending;
                                   });

    if (! queued)
        --launchesPending;

    return queued;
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

    return launchBounded ({ { "xdg-open", address } });
}

bool openFile (const juce::File& item)
{
    if (! isOpenableItem (item))
        return false;

    return launchBounded ({ { "xdg-open", item.getFullPathName() } });
}

bool openFileAndConfirm (const juce::File& item, int timeoutMs, const StopFlag& stop)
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

    return launchBounded ({ showItems, openParent });
}

int maxLaunchesInFlight() { return BackgroundWorkers::workersFor (BackgroundWorkers::Kind::desktopLaunch); }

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
