#pragma once

#include <juce_core/juce_core.h>

#include "flow/StopFlag.h"

#include <atomic>
#include <memory>
#include <thread>

/** Ends a WebInputStream from a thread of its own when the stop flag is raised or, if given, the
    time allowed for the whole transfer runs out. libcurl's read blocks in select() until data
    arrives or its own time-outs fire; cancelling the stream is the only thing that wakes it, so
    a stopped transfer ends within about 20 ms even while the server is silent.

    Created and destroyed on the thread that reads the stream. The destructor waits for the
    watching thread to end, so nothing of it outlives the worker that owns it.
*/
class StreamWatch
{
public:
    /** maxDurationMs <= 0: no bound on the transfer's length. */
    StreamWatch (juce::WebInputStream& stream, StopFlag stop, int maxDurationMs = 0);
    ~StreamWatch();

    /** True once the watch cancelled the stream because the time ran out. Any thread. */
    bool ranOutOfTime() const { return shared != nullptr && shared->outOfTime.load(); }

private:
    struct Shared
    {
        juce::CriticalSection lock;
        juce::WebInputStream* stream = nullptr;
        juce::WaitableEvent finished;
        std::atomic<bool> outOfTime { false };
    };

    std::shared_ptr<Shared> shared;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (StreamWatch)
};
