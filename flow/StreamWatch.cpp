#include "flow/StreamWatch.h"

bool anyRaised (const StopFlags& flags)
{
    for (const auto& flag : flags)
        if (flag != nullptr && flag->load())
            return true;

    return false;
}

StreamWatch::StreamWatch (juce::WebInputStream& stream, StopFlags stopFlags, int maxDurationMs)
{
    if (stopFlags.empty() && maxDurationMs <= 0)
        return;

    shared = std::make_shared<Shared>();
    shared->stream = &stream;

    const auto started = juce::Time::getMillisecondCounter();

    watcher = std::thread (
        [state = shared, flags = std::move (stopFlags), started, maxDurationMs]
        {
            while (! state->finished.wait (20))
            {
                const auto outOfTime =
                    maxDurationMs > 0 && juce::Time::getMillisecondCounter() - started >= (juce::uint32) maxDurationMs;

                if (outOfTime || anyRaised (flags))
                {
                    const juce::ScopedLock lock (state->lock);

                    if (state->stream != nullptr)
                    {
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
