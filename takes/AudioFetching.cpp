#include "takes/AudioFetching.h"

#include <juce_events/juce_events.h>

namespace
{
/** Watches the stop flag on a thread of its own and cancels the stream when it turns true; curl
    is blocked in select() meanwhile, and cancelling is the only thing that wakes it. */
class StopWatch
{
public:
    StopWatch (juce::WebInputStream& stream, std::shared_ptr<const std::atomic<bool>> stop)
    {
        if (stop == nullptr)
            return;

        shared = std::make_shared<Shared>();
        shared->stream = &stream;

        juce::Thread::launch (
            [state = shared, stop]
            {
                while (! state->finished.wait (20))
                {
                    if (stop->load())
                    {
                        const juce::ScopedLock lock (state->lock);

                        if (state->stream != nullptr)
                            state->stream->cancel();

                        return;
                    }
                }
            });
    }

    /** After this the watcher never touches the stream again. */
    ~StopWatch()
    {
        if (shared == nullptr)
            return;

        const juce::ScopedLock lock (shared->lock);
        shared->stream = nullptr;
        shared->finished.signal();
    }

private:
    struct Shared
    {
        juce::CriticalSection lock;
        juce::WebInputStream* stream = nullptr;
        juce::WaitableEvent finished;
    };

    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (StopWatch)
};

bool stopped (const FetchOptions& options) { return options.stop != nullptr && options.stop->load(); }

bool readBody (juce::WebInputStream& stream, juce::MemoryBlock& destination, const FetchOptions& options)
{
    if (! stream.connect (nullptr) || stream.isError())
        return false;

    // A stated length over the cap fails at once instead of after a gigabyte.
    if (stream.getTotalLength() > options.maxBodyBytes)
        return false;

    juce::MemoryOutputStream body (destination, false);
    juce::HeapBlock<char> chunk (65536);

    for (;;)
    {
        const auto count = stream.read (chunk, 65536);

        if (count <= 0)
            break;

        if ((juce::int64) body.getDataSize() + count > options.maxBodyBytes)
            return false;

        body.write (chunk, (size_t) count);
    }

    body.flush();

    // An error here means the transfer was cut short: a stall, a reset, or a cancel.
    return ! stream.isError() && ! stopped (options);
}
} // namespace

bool fetchToMemory (const juce::String& address, juce::MemoryBlock& destination, const FetchOptions& options)
{
    // It blocks for the whole transfer: on the message thread that would freeze the host's UI.
    jassert (! juce::MessageManager::existsAndIsCurrentThread());

    destination.reset();

    if (stopped (options))
        return false;

    // Built by hand rather than through URL::createInputStream so that the stop watch can cancel
    // the stream while it is still connecting.
    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (options.timeoutMs).withNumRedirectsToFollow (5);

    bool complete = false;
    {
        const StopWatch watch (stream, options.stop);
        complete = readBody (stream, destination, options);
    }

    if (! complete)
        destination.reset();

    return complete;
}
