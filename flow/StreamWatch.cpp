/*
 * A thread of its own polls every 20 ms and cancels the stream on a stop or time-out. The lock in
 * Shared orders that cancel against the destructor's clearing of the pointer, so the watcher
 * cannot cancel a stream already let go.
 */
#include "flow/StreamWatch.h"

StreamWatch::StreamWatch (juce::WebInputStream& stream, StopFlag stop, int maxDurationMs)
{
    if (! stop.canBeRaised() && maxDurationMs <= 0)
        return;

    shared = std::make_shared<Shared>();
    shared->stream = &stream;

    const auto started = juce::Time::getMillisecondCounter();

    watcher = std::thread (
        [state = shared, stop = std::move (stop), started, maxDurationMs]
        {
            while (! state->finished.wait (20))
            {
                // Unsigned subtraction survives the counter's wrap: started 4294967290 and now 10
                // give 16 ms.
                const auto outOfTime =
                    maxDurationMs > 0 && juce::Time::getMillisecondCounter() - started >= (juce::uint32) maxDurationMs;

                if (outOfTime || stop.isRaised())
                {
                    const juce::ScopedLock lock (state->lock);

                    if (state->stream != nullptr)
                    {
                        // Set before cancel(), so a reader woken by it already sees why.
                        state->outOfTime = outOfTime;
                        state->stream->cancel();
                    }

                    return;
                }
            }
        });
}

StreamWatch::~StreamWatch()
{
    if (shared == nullptr)
        return;

    {
        const juce::ScopedLock lock (shared->lock);
        shared->stream = nullptr;
        shared->finished.signal();
    }

    watcher.join();
}
