/*
 * Builds the FlowServices parts that need no editor: workers, desktop launches and the clock.
 * `send` and `post` stay empty, and calling an empty std::function throws, so both must be set
 * before a flow runs.
 */
#include "flow/FlowServices.h"

#include "flow/DesktopLauncher.h"

namespace
{
// Only full paths: the framework would read "~/..." as a path in the home folder.
bool launchOnDesktop (DesktopAction action, const juce::String& target)
{
    switch (action)
    {
    case DesktopAction::openUrlInBrowser:
        return DesktopLauncher::openUrlInBrowser (target);
    case DesktopAction::openFile:
        return target.startsWithChar ('/') && DesktopLauncher::openFile (juce::File (target));
    case DesktopAction::revealInFileManager:
        return target.startsWithChar ('/') && DesktopLauncher::revealInFileManager (juce::File (target));
    }

    // Reached only by a value outside the enum; reported as nothing started.
    return false;
}
} // namespace

FlowServices desktopFlowServices()
{
    FlowServices services;
    services.startWorker = [] (BackgroundWorkers::Kind kind, std::function<void (const StopFlag&)> job)
    { return BackgroundWorkers::launch (kind, std::move (job)); };
    services.launch = launchOnDesktop;
    services.now = [] { return juce::Time::getMillisecondCounter(); };
    return services;
}
