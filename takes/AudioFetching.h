#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** Bounds on one fetch. JUCE's libcurl back end turns the time-out into both a connect time-out
    and a stall bound: a transfer that moves fewer than 100 bytes a second for that long, before
    or during the body, is abandoned. curl averages the speed over about 5 s, so a stall after a
    burst of data ends up to 5 s later than that. */
struct FetchOptions
{
    int timeoutMs = 10000;
    /** Far above any real take; a longer body fails as a whole, at once when its length is stated. */
    juce::int64 maxBodyBytes = juce::int64 (1) << 30;
    /** When given and it turns true (the editor's closing flag), a fetch in progress ends within
        about 20 ms, even while it waits on the network. */
    std::shared_ptr<const std::atomic<bool>> stop;
};

/** GETs the address (5 redirects at most) and returns its whole body in `destination`, whatever
    the HTTP status. On any failure (no connection, time-out, stall, a body over the cap, a
    transfer cut off or stopped) `destination` is left empty and the result is false.
    Worker threads only: it blocks for as long as the transfer runs. */
bool fetchToMemory (const juce::String& address, juce::MemoryBlock& destination, const FetchOptions& options = {});
