#include "takes/AudioFetching.h"

#include "takes/StreamWatch.h"

namespace
{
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
    destination.reset();

    if (stopped (options))
        return false;

    // Built by hand rather than through URL::createInputStream so that the stop watch can cancel
    // the stream while it is still connecting.
    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (options.timeoutMs).withNumRedirectsToFollow (5);

    bool complete = false;
    {
        const StreamWatch watch (stream, options.stop != nullptr ? StopFlags { options.stop } : StopFlags {});
        complete = readBody (stream, destination, options);
    }

    if (! complete)
        destination.reset();

    return complete;
}
