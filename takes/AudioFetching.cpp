#include "takes/AudioFetching.h"

#include "flow/CheckedFetch.h"
#include "takes/AudioUrl.h"

#include <juce_events/juce_events.h>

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

    if (options.stop != nullptr)
        fetch.stop.push_back (options.stop);

    juce::MemoryOutputStream body;
    CheckedFetchSink sink;
    sink.onAnswer = [&options] (int status) { return ! options.successStatusOnly || (status >= 200 && status <= 299); };
    sink.onBody = [&body, &options] (const char* data, size_t size)
    {
        if ((juce::int64) (body.getDataSize() + size) > options.maxBodyBytes)
            return false;

        return body.write (data, size);
    };

    if (fetchCheckingEveryHop (address, fetch, sink).end != CheckedFetchEnd::complete)
        return false;

    destination = body.getMemoryBlock();
    return true;
}
