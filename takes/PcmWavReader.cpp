/*
 * Turns interleaved WAV frames into one run of 32-bit words per channel. The constructor fixes the
 * frame layout and sizes a single block buffer; each readSamples call seeks once, then repeatedly
 * fills that buffer from the stream and spreads it over the destinations, with the bit depth
 * choosing the deinterleave instance. Calls share the buffer and the stream position, so they must
 * not overlap.
 */
#include "takes/PcmWavReader.h"

namespace
{
constexpr int blockBytes = 1 << 16;

using juce::uint8;

// The framework's own conversions to its 32-bit integer samples, one per layout: the sample's
// bits at the top of the word (8-bit WAV is unsigned, centred on 128).
juce::int32 from8 (const uint8* s) { return (juce::int32) ((juce::uint32) (uint8) (s[0] - 128) << 24); }
// Bytes 0x34, 0x12 give 0x12340000.
juce::int32 from16 (const uint8* s) { return (juce::int32) (((juce::uint32) s[0] | (juce::uint32) s[1] << 8) << 16); }

// One four-byte load whose top byte shifts out: the block has a spare byte after its last sample.
juce::int32 from24 (const uint8* s) { return (juce::int32) (juce::ByteOrder::littleEndianInt (s) << 8); }

juce::int32 from32 (const uint8* s) { return (juce::int32) juce::ByteOrder::littleEndianInt (s); }

// The converter is a template argument so that the compiler can inline it into the sample loop.
template <juce::int32 (*convert) (const uint8*), int bytesPerSample>
void deinterleave (const uint8* frames, int numFrames, int numChannels, int* const* dest, int numDest, int offset)
{
    const auto frameBytes = bytesPerSample * numChannels;

    for (int channel = 0; channel < numDest; ++channel)
    {
        auto* out = dest[channel];

        if (out == nullptr)
            continue;

        out += offset;

        // A mono file read into two destinations leaves the second one silent.
        if (channel >= numChannels)
        {
            std::fill (out, out + numFrames, 0);
            continue;
        }

        // Channel 1 of 16-bit stereo starts at byte 2 and steps by 4: bytes 2, 6, 10.
        const auto* in = frames + channel * bytesPerSample;

        for (int i = 0; i < numFrames; ++i, in += frameBytes)
            out[i] = convert (in);
    }
}
} // namespace

PcmWavReader::PcmWavReader (juce::InputStream* data, double rate, unsigned int channels, unsigned int bits,
                            bool isFloat, juce::int64 frames)
    : AudioFormatReader (data, "WAV file")
{
    sampleRate = rate;
    numChannels = channels;
    bitsPerSample = bits;
    usesFloatingPointData = isFloat;
    lengthInSamples = frames;
    // Whole frames only, so no sample straddles two blocks: 24-bit stereo gives 65536 / 6 = 10922
    // frames. The division needs channels * bits to be at least 8.
    framesPerBlock = juce::jmax (1, blockBytes / (int) (channels * bits / 8));
    block.malloc ((size_t) framesPerBlock * channels * bits / 8 + 1, 1); // + 1: see from24
}

bool PcmWavReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    // Takes numSamples by reference: it silences the part past the end and cuts the count to what
    // remains, which can be zero or less.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto frameBytes = (int) (numChannels * bitsPerSample / 8);
    input->setPosition (startSampleInFile * frameBytes);

    while (numSamples > 0)
    {
        const auto frames = juce::jmin (framesPerBlock, numSamples);
        const auto wanted = frames * frameBytes;
        const auto got = juce::jmax (0, input->read (block.get(), wanted));

        if (got < wanted)
            std::memset (block.get() + got, 0, (size_t) (wanted - got));

        const auto channels = (int) numChannels;
        const auto* bytes = block.get();

        // 32-bit float samples keep their bits: the framework hands them on unconverted.
        switch (bitsPerSample)
        {
        case 8:
            deinterleave<from8, 1> (bytes, frames, channels, destSamples, numDestChannels, startOffsetInDestBuffer);
            break;
        case 16:
            deinterleave<from16, 2> (bytes, frames, channels, destSamples, numDestChannels, startOffsetInDestBuffer);
            break;
        case 24:
            deinterleave<from24, 3> (bytes, frames, channels, destSamples, numDestChannels, startOffsetInDestBuffer);
            break;
        default:
            deinterleave<from32, 4> (bytes, frames, channels, destSamples, numDestChannels, startOffsetInDestBuffer);
            break;
        }

        // Only the destination moves on; the stream already stands after the bytes just read.
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }

    return true;
}
