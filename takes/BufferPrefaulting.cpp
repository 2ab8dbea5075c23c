#include "takes/BufferPrefaulting.h"

#include <iterator>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace
{
// Below this, faulting the pages in costs less than starting a thread.
constexpr size_t minimumBytes = size_t (16) << 20;

/** Faults in the whole pages inside [begin, end) as if written. Advice only: a kernel without
    it (before Linux 5.14) refuses, and the caller's own writes fault the pages in as before. */
void populate (const float* begin, const float* end)
{
    static const auto page = (std::uintptr_t)::sysconf (_SC_PAGESIZE);
    const auto first = ((std::uintptr_t) begin + page - 1) & ~(page - 1);
    const auto last = (std::uintptr_t) end & ~(page - 1);

    if (last > first)
        ::madvise (reinterpret_cast<void*> (first), last - first, MADV_POPULATE_WRITE);
}
} // namespace

BufferPrefaulting::BufferPrefaulting (juce::AudioBuffer<float>& buffer, int framesPerBlock)
    : channels (buffer.getArrayOfReadPointers(), buffer.getArrayOfReadPointers() + buffer.getNumChannels()),
      length (buffer.getNumSamples()),
      blockFrames (juce::jmax (1, framesPerBlock))
{
    if (sizeof (float) * channels.size() * (size_t) length < minimumBytes)
        return;

    // One helper faults pages in at about the pace the reader fills them; two keep ahead.
    try
    {
        for (int i = 0; i < (int) std::size (helpers); ++i)
            helpers[i] = std::thread ([this, i] { run (i); });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the caller's writes fault the remaining pages in themselves.
    }
}

BufferPrefaulting::~BufferPrefaulting()
{
    stop = true;

    for (auto& helper : helpers)
        if (helper.joinable())
            helper.join();
}

void BufferPrefaulting::run (int firstBlock) const
{
    const auto stride = (juce::int64) std::size (helpers) * blockFrames;

    for (auto start = (juce::int64) firstBlock * blockFrames; start < length && ! stop; start += stride)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockFrames, length - start);

        for (const auto* channel : channels)
            populate (channel + start, channel + start + count);
    }
}
