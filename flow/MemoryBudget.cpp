/*
 * Shares a fixed number of bytes among threads; it only counts them and allocates nothing. A
 * thread grows or shrinks its Claim through resize, which waits on `released` until the bytes fit,
 * the stop flag is raised, time runs out or waiting could not help. `used`, `heldByThread` and
 * `waiting` change together under `lock`.
 */
#include "flow/MemoryBudget.h"

#include <chrono>
#include <limits>
#include <utility>

namespace
{
/** The machine's memory, or the process's control group's limit when that is lower (a host
    started in a memory-limited slice has only that). */
juce::int64 usableMemory()
{
    const auto physical = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() << 20;
    // cgroup v2: "0::/path" names the group, whose memory.max is a number or "max".
    const auto group = juce::File ("/proc/self/cgroup")
                           .loadFileAsString()
                           .fromFirstOccurrenceOf ("0::", false, false)
                           .upToFirstOccurrenceOf ("\n", false, false)
                           .trim();
    const auto limit = juce::File ("/sys/fs/cgroup" + (group == "/" ? juce::String() : group) + "/memory.max")
                           .loadFileAsString()
                           .trim();

    // "max" or an unreadable file leaves the physical size in force; up to 18 digits fit an int64.
    if (limit.isNotEmpty() && limit.containsOnly ("0123456789") && limit.length() < 19)
        return juce::jmin (physical, limit.getLargeIntValue());

    return physical;
}
} // namespace

MemoryBudget& MemoryBudget::process()
{
    // Never destroyed: a worker may still give back a claim while static destructors run.
    static auto* budget = new MemoryBudget (sizeForPhysicalMemory (usableMemory()));
    return *budget;
}

juce::int64 MemoryBudget::sizeForPhysicalMemory (juce::int64 physicalBytes)
{
    constexpr auto gib = juce::int64 (1) << 30;
    // A quarter, kept within 1 to 8 GiB: 16 GiB of memory gives 4, 2 GiB gives 1, 64 GiB gives 8.
    return juce::jlimit (gib, 8 * gib, physicalBytes / 4);
}

MemoryBudget::MemoryBudget (juce::int64 totalBytesToUse)
    : totalBytes (juce::jmax ((juce::int64) 0, totalBytesToUse))
{
}

juce::int64 MemoryBudget::inUse() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return used;
}

juce::int64 MemoryBudget::bytesOfSamples (juce::int64 count)
{
    constexpr auto sampleBytes = (juce::int64) sizeof (float);

    // The -1 for a negative or overflowing count can go straight to Claim::resize, which refuses
    // negative sizes.
    if (count < 0 || count > std::numeric_limits<juce::int64>::max() / sampleBytes)
        return -1;

    return count * sampleBytes;
}

// Call with `lock` held. If two waiting threads hold 5 and 3 of 8 used bytes, nobody is left
// running to release any; if a third, running thread holds some, waiting can still help.
bool MemoryBudget::onlyWaitersHoldMemory() const
{
    juce::int64 heldByWaiters = 0;

    for (const auto& thread : waiting)
        if (const auto found = heldByThread.find (thread); found != heldByThread.end())
            heldByWaiters += found->second;

    return used > 0 && heldByWaiters >= used;
}

MemoryBudget::Claim::Claim (Claim&& other) noexcept
    : budget (std::exchange (other.budget, nullptr)),
      held (std::exchange (other.held, 0)),
      owner (other.owner)
{
}

MemoryBudget::Claim& MemoryBudget::Claim::operator= (Claim&& other) noexcept
{
    if (this != &other)
    {
        // Gives back this claim's own bytes first; otherwise they would stay counted with no claim
        // left to release them.
        reset();
        budget = std::exchange (other.budget, nullptr);
        held = std::exchange (other.held, 0);
        owner = other.owner;
    }

    return *this;
}

void MemoryBudget::Claim::reset()
{
    if (budget != nullptr && held > 0)
        resize (0);
}

bool MemoryBudget::Claim::resize (juce::int64 bytes, const StopFlag& stop, int maxWaitMs)
{
    if (budget == nullptr || bytes < 0 || bytes > budget->totalBytes)
        return false;

    auto& b = *budget;
    std::unique_lock<std::mutex> guard (b.lock);

    // The bytes stay booked to this thread until the claim is empty, even if another thread
    // resizes it.
    if (held == 0)
        owner = std::this_thread::get_id();

    const auto take = [&]
    {
        auto& ofOwner = b.heldByThread[owner];
        ofOwner += bytes - held;
        b.used += bytes - held;
        held = bytes;

        // Zero entries are erased, so an entry in the map means the thread holds something.
        if (ofOwner == 0)
            b.heldByThread.erase (owner);
    };

    if (bytes <= held)
    {
        take();
        guard.unlock();
        b.released.notify_all();
        return true;
    }

    // Checked in slices, so that a stop is seen within a tenth of a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, maxWaitMs));
    const auto self = std::this_thread::get_id();
    auto fits = true;
    b.waiting.insert (self);

    // The claim's present bytes are replaced, not added to: with 8 in total, 7 used and 2 held,
    // asking for 4 needs 7 - 2 + 4 = 9 and waits.
    while (b.used - held + bytes > b.totalBytes)
    {
        // A thread holding nothing blocks nobody, so it keeps waiting while the holders give up.
        const auto holdsAny = b.heldByThread.count (self) > 0;

        if (stop.isRaised() || std::chrono::steady_clock::now() >= deadline || (holdsAny && b.onlyWaitersHoldMemory()))
        {
            fits = false;
            break;
        }

        b.released.wait_for (guard, std::chrono::milliseconds (100));
    }

    b.waiting.erase (self);

    // On failure the claim keeps the size it had.
    if (fits)
        take();

    guard.unlock();
    b.released.notify_all(); // one waiter fewer may end another's deadlock wait
    return fits;
}
