#include "takes/AudioFetching.h"

#include "flow/CheckedFetch.h"
#include "takes/AudioUrl.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <new>

namespace
{
/** The body as it arrives: its memory grows by half as much again each time, so a long body is
    moved a few times only, and the memory claim grows first. */
struct GrowingBody
{
    juce::MemoryBlock block; // its size is the capacity; `received` bytes of it are the body
    size_t received = 0;
    juce::int64 maxBodyBytes = 0;
    MemoryBudget::Claim* claim = nullptr;
    StopFlag stop;

    /** False when the body would pass the cap, the claim cannot grow or memory runs out: the
        fetch is abandoned. Nothing escapes into libcurl's C frames. */
    bool append (const char* data, size_t bytes)
    {
        const auto needed = received + bytes;

        if ((juce::int64) needed > maxBodyBytes || ! makeRoom (needed))
            return false;

        std::memcpy (static_cast<char*> (block.getData()) + received, data, bytes);
        received = needed;
        return true;
    }

private:
    bool makeRoom (size_t needed)
    {
        if (needed <= block.getSize())
            return true;

        const auto capacity = juce::jmin ((juce::int64) needed + (juce::int64) (needed / 2) + 65536, maxBodyBytes);

        if (claim != nullptr && ! claim->resize (capacity, stop))
            return false;

        try
        {
            block.setSize ((size_t) capacity);
            return true;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
};
} // namespace

bool fetchToMemory (const juce::String& address, juce::MemoryBlock& destination, const FetchOptions& options)
{
    // It blocks for the whole transfer: on the message thread that would freeze the host's UI.
    jassert (! juce::MessageManager::existsAndIsCurrentThread());

    destination.reset();

    // The framework's web stream has one time-out for both connecting and stalling (and counts
    // a wait for the first byte as a stall), so the transfer is driven through libcurl instead.
    // Every hop passes the same rule as the page's own address.
    CheckedFetchOptions fetch;
    fetch.allowRedirectTo = isAllowedAudioUrl;
    fetch.maxRedirects = 5;
    fetch.connectTimeoutMs = options.connectTimeoutMs;
    fetch.idleTimeoutMs = juce::jmax (1, options.timeoutMs);
    fetch.maxDurationMs = juce::jmax (1, options.maxDurationMs);
    fetch.maxBodyBytes = options.maxBodyBytes;
    // A body sent compressed (asked for or not) arrives as the server's file, as a browser plays
    // it; the body cap counts the bytes after decoding.
    fetch.decodeContent = true;
    fetch.stop = options.stop;

    GrowingBody body;
    body.maxBodyBytes = options.maxBodyBytes;
    body.claim = options.bodyClaim;
    body.stop = options.stop;

    CheckedFetchSink sink;
    sink.onAnswer = [&options] (int status) { return ! options.successStatusOnly || (status >= 200 && status <= 299); };
    sink.onBody = [&body] (const char* data, size_t size) { return body.append (data, size); };

    if (fetchCheckingEveryHop (address, fetch, sink).end != CheckedFetchEnd::complete || options.stop.isRaised())
    {
        if (options.bodyClaim != nullptr)
            options.bodyClaim->resize (0);

        return false;
    }

    // Shrinking in place; the claim follows it down.
    body.block.setSize (body.received);
    destination.swapWith (body.block);

    if (options.bodyClaim != nullptr)
        options.bodyClaim->resize ((juce::int64) destination.getSize());

    return true;
}
