#pragma once

#include "flow/BackgroundWorkers.h"
#include "flow/FlowReply.h"
#include "flow/StopFlag.h"

#include <juce_core/juce_core.h>

#include <functional>

/** What a desktop program is started for (see DesktopLauncher). */
enum class DesktopAction
{
    openUrlInBrowser,
    openFile,
    revealInFileManager
};

/** Everything a flow reaches outside itself: the page, the message thread, the workers, the
    desktop and the clock. The editor builds one and hands it to every flow; tests hand in a
    fake one (tests/flow/FakeFlowServices.h).

    The editor's members hold only a safe pointer to it, so a worker may keep a copy and use it
    after the editor has gone: then send and post do nothing.
*/
struct FlowServices
{
    /** Sends one message to the page. Message thread. */
    std::function<void (const FlowReply&)> send;

    /** Runs the step later on the message thread, and not at all once the editor is gone. Any thread. */
    std::function<void (std::function<void()> step)> post;

    /** Queues the job for a worker of its kind (BackgroundWorkers::launch); false when it cannot
        run. Any thread. */
    std::function<bool (BackgroundWorkers::Kind, std::function<void (const StopFlag&)> job)> startWorker;

    /** Starts a desktop program for the target (an address, or a file's full path); false when
        none was started. Any thread. */
    std::function<bool (DesktopAction, const juce::String& target)> launch;

    /** The millisecond counter (Time::getMillisecondCounter). Any thread. */
    std::function<juce::uint32()> now;
};

/** The real desktop, workers and clock, with `send` and `post` left for the editor to fill in. */
FlowServices desktopFlowServices();

/** Runs `work` (stop flag → the reply, or nothing for a job that stopped and says nothing) on a
    worker of the kind, and sends its reply through the services; when no worker can take it,
    `failed` is sent at once. Message thread. */
template <typename Work>
void runFlow (const FlowServices& services, BackgroundWorkers::Kind kind, Work work, const FlowReply& failed)
{
    const auto started =
        services.startWorker (kind,
                              [services, work = std::move (work)] (const StopFlag& stop)
                              {
                                  if (auto reply = work (stop))
                                      services.post ([services, reply = std::move (*reply)] { services.send (reply); });
                              });

    if (! started)
        services.send (failed);
}
