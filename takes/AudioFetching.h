#pragma once

#include <juce_core/juce_core.h>

#include "flow/MemoryBudget.h"
#include "flow/StopFlag.h"

#include <memory>

/** Bounds on one fetch, in the user's terms: a server is waited for as long as it sends
    anything, but not through a long silence. */
struct FetchOptions
{
    /** The longest time without a byte, at any point from the start of the request to the end
        of the body: waiting for the first byte of the answer (a take rendered on demand, a cold
        cache) counts the same as a pause in the body. */
    int timeoutMs = 30000;
    /** The longest time to reach the server (name look-up and connection). */
    int connectTimeoutMs = 20000;
    /** The longest time for the whole fetch, redirects included, so that a server trickling a
        byte now and then cannot keep it going for ever. An hour: the largest body allowed arrives
        in that time at 300 kB/s, a ten-minute 24-bit stereo take (170 MB) at 50 kB/s. */
    int maxDurationMs = 60 * 60 * 1000;
    /** Far above any real take; a longer body fails as a whole, at once when its length is stated. */
    juce::int64 maxBodyBytes = juce::int64 (1) << 30;
    /** When true, an answer whose status is not 2xx (an error page) fails like a broken
        connection. */
    bool successStatusOnly = false;
    /** Once raised (the module going away), a fetch in progress ends within about 20 ms, even
        while it waits on the network. */
    StopFlag stop;
    /** When given, the body's memory is claimed here as it grows, before it is allocated (the
        caller keeps the claim for as long as it keeps the body); a body the claim cannot take
        fails the fetch. */
    MemoryBudget::Claim* bodyClaim = nullptr;
};

/** GETs the address (http or https, 5 redirects at most, each to an address isAllowedAudioUrl
    accepts) and returns its whole body in `destination`, whatever the HTTP status unless
    successStatusOnly is set. On any failure (no connection, a bound above passed, a body over
    the cap or the memory claim, memory running out, a transfer cut off or stopped) `destination`
    is left empty and the result is false. Worker threads only: it blocks for as long as the transfer runs. */
bool fetchToMemory (const juce::String& address, juce::MemoryBlock& destination, const FetchOptions& options = {});
