// libFuzzer entry: any byte string handed to decodeFromMemory, and whatever reader results read
// back, must end cleanly. Built only with RUVO_BUILD_FUZZERS; run by scripts/fuzz.sh.
#include "takes/AudioDecoding.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Enough to reach every decoder's steady state without letting a header that claims hours make
// one input run for minutes.
constexpr int blockSize = 4096;
constexpr int maxBlocks = 16;
constexpr int maxChannels = 8;

void readBlocks (juce::AudioFormatReader& reader, juce::int64 start, int numBlocks)
{
    const auto channels = (int) juce::jlimit (1u, (unsigned int) maxChannels, reader.numChannels);
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto position = start + (juce::int64) block * blockSize;

        if (position >= reader.lengthInSamples)
            return;

        reader.read (&buffer, 0, blockSize, position, true, true);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock body (data, size);

    if (auto reader = decodeFromMemory (body))
    {
        readBlocks (*reader, 0, maxBlocks);
        // The end too: readers that seek, and lengths that claim more than the body holds.
        readBlocks (*reader, juce::jmax ((juce::int64) 0, reader->lengthInSamples - blockSize), 1);
    }

    return 0;
}
