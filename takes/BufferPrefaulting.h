#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <thread>
#include <vector>

/** Faults a new buffer's pages in on two helper threads, in the order a reader fills it (a block
    of frames of every channel, then the next; the helpers take turns), while the caller fills it. A take of hundreds of
    megabytes costs the kernel tens of thousands of page faults, about as long as decoding it;
    this way the two overlap. Only the page tables are touched, never the samples, so what the
    caller writes is never affected. Large buffers only: a small one is not worth a thread.
    Made and destroyed on the same thread, which waits for the helpers on destruction; the buffer
    must keep its size and place until then. */
class BufferPrefaulting
{
public:
    BufferPrefaulting (juce::AudioBuffer<float>& buffer, int blockFrames);
    ~BufferPrefaulting();

private:
    void run (int firstBlock) const;

    std::vector<const float*> channels;
    int length = 0, blockFrames = 0;
    std::atomic<bool> stop { false };
    std::thread helpers[2];

    JUCE_DECLARE_NON_COPYABLE (BufferPrefaulting)
};
