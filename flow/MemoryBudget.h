#pragma once

#include "flow/StopFlag.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

/** The memory every request flow may hold at once for what grows with the page's input: fetched
    bodies, decoded takes, mixes and rendered buffers. A flow claims the bytes before it allocates
    them; a claim that can never fit fails at once, one that fits later waits for others to end.
    Without it, a few requests for the largest takes allowed (each up to 2^29 samples) exceed a
    desktop's memory, and the out-of-memory killer takes the host down with the plug-in.
*/
class MemoryBudget
{
public:
    /** The process's budget: a quarter of physical memory (or of the control group's limit when
        lower), at least 1 GiB and at most 8 GiB. A
        quarter leaves the host, its other plug-ins and the desktop the rest; the floor still
        takes a maximal 10-minute stereo take in a mix, the ceiling is more than eight
        concurrent flows of the largest bodies need. Any thread. */
    static MemoryBudget& process();

    /** The process's size for a machine with `physicalBytes` of memory. Pure. */
    static juce::int64 sizeForPhysicalMemory (juce::int64 physicalBytes);

    explicit MemoryBudget (juce::int64 totalBytes);

    /** Bytes held by one flow, given back when it goes (or is reset). Moves with what it pays
        for; one thread at a time. */
    class Claim
    {
    public:
        Claim() = default;
        explicit Claim (MemoryBudget& budgetToUse)
            : budget (&budgetToUse)
        {
        }
        ~Claim() { reset(); }

        Claim (Claim&& other) noexcept;
        Claim& operator= (Claim&& other) noexcept;

        /** Holds `bytes` in all (more or fewer than now). Fewer are given back at once; more wait
            until they fit, at most `maxWaitMs` and only while `stop` is not raised. False, with
            the claim unchanged, when they never fit (beyond the whole budget), the wait ran out,
            the flow was stopped, or every byte in use is held by flows that wait themselves (none
            would ever give any back: the one that sees it gives up, so the others go on). A
            claim counts for the thread that first grew it, so that a flow waiting for its second
            buffer counts as holding its first. Worker threads only: it may block. */
        bool resize (juce::int64 bytes, const StopFlag& stop = {}, int maxWaitMs = defaultMaxWaitMs);

        juce::int64 size() const { return held; }
        void reset();

        /** Long enough for another flow's fetch and write to end; short enough that flows which
            each hold part of the budget and wait for more give up instead of waiting for ever. */
        static constexpr int defaultMaxWaitMs = 120000;

    private:
        MemoryBudget* budget = nullptr;
        juce::int64 held = 0;
        std::thread::id owner;

        JUCE_DECLARE_NON_COPYABLE (Claim)
    };

    /** A new, empty claim on this budget. */
    Claim claim() { return Claim (*this); }

    juce::int64 total() const { return totalBytes; }
    juce::int64 inUse() const;

    /** Bytes of `count` 32-bit samples, or -1 when that overflows. Pure. */
    static juce::int64 bytesOfSamples (juce::int64 count);

private:
    /** Whether every byte in use is held by threads that wait. Under the lock. */
    bool onlyWaitersHoldMemory() const;

    const juce::int64 totalBytes;
    mutable std::mutex lock;
    std::condition_variable released;
    juce::int64 used = 0;
    std::map<std::thread::id, juce::int64> heldByThread;
    std::set<std::thread::id> waiting;
};

/** The most samples (channels times frames) a take, a mix or a rendered buffer may hold: about 93
    minutes of stereo at 48 kHz, and 2 GiB of floats, well inside the framework's int counts. */
constexpr juce::int64 maxTakeSamples = juce::int64 (1) << 29;

/** The claim shared with what it pays for (a take's buffer moves, copies of a take share it). */
using SharedClaim = std::shared_ptr<MemoryBudget::Claim>;
