#include "takes/AudioBodyGuards.h"
#include "takes/SplicedInputStream.h"

namespace
{
using juce::uint8;

// The rebuilt header's 32-bit sizes must hold the data and the header with it.
constexpr juce::uint32 maxDataBytes = 0xfffff000;

bool hasTag (const uint8* at, const char* tag) { return std::memcmp (at, tag, 4) == 0; }

/** Eight bytes that read as a chunk's header: a printable four-character tag and a size that
    fits in the `available` bytes from there. */
bool looksLikeChunkHeader (const uint8* at, size_t available)
{
    for (int i = 0; i < 4; ++i)
        if (at[i] < 0x20 || at[i] > 0x7e)
            return false;

    return (size_t) juce::ByteOrder::littleEndianInt (at + 4) <= available - 8;
}

// Bytes 2 to 15 shared by the PCM and IEEE float sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE.
constexpr uint8 subFormatGuidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

struct WavFormat
{
    juce::uint16 tag = 0; // 1 integer PCM, 3 IEEE float
    juce::uint16 channels = 0, bits = 0;
    juce::uint32 sampleRate = 0;

    juce::uint32 bytesPerFrame() const { return (juce::uint32) channels * bits / 8; }
};

/** The format chunk as plain PCM or float, or tag 0 when the reader must not see it. */
WavFormat checkFormatChunk (const uint8* chunk, juce::uint32 size)
{
    if (size < 16)
        return {};

    WavFormat format;
    format.tag = juce::ByteOrder::littleEndianShort (chunk);
    format.channels = juce::ByteOrder::littleEndianShort (chunk + 2);
    const auto rate = (juce::int32) juce::ByteOrder::littleEndianInt (chunk + 4);
    format.bits = juce::ByteOrder::littleEndianShort (chunk + 14);

    if (format.tag == 0xfffe)
    {
        if (size < 40 || std::memcmp (chunk + 26, subFormatGuidTail, sizeof (subFormatGuidTail)) != 0)
            return {};

        format.tag = juce::ByteOrder::littleEndianShort (chunk + 24); // the sub-format's own tag
    }

    const bool knownLayout =
        (format.tag == 1 && (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32)) ||
        (format.tag == 3 && format.bits == 32);

    if (! knownLayout || format.channels < 1 || format.channels > AudioBodyLimits::maxChannels || rate < 1 ||
        rate > AudioBodyLimits::maxSampleRate)
        return {};

    format.sampleRate = (juce::uint32) rate;
    return format;
}

juce::MemoryBlock riffHeader (const WavFormat& format, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 8 + 16 + 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) format.tag);
    out.writeShort ((short) format.channels);
    out.writeInt ((int) format.sampleRate);
    out.writeInt ((int) (format.sampleRate * format.bytesPerFrame()));
    out.writeShort ((short) format.bytesPerFrame());
    out.writeShort ((short) format.bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}
} // namespace

WavBodyPlan planWavBody (const void* data, size_t available, size_t size)
{
    const auto* bytes = static_cast<const uint8*> (data);
    const WavBodyPlan needMore { WavBodyPlan::Verdict::needMoreBytes, {}, 0, 0 };

    // Every read below lies within `available`; past it the plan waits for the whole body.
    const auto holds = [available] (size_t end) { return end <= available; };

    if (size < 12)
        return {};

    if (! holds (12))
        return needMore;

    if (! (hasTag (bytes, "RIFF") || hasTag (bytes, "RF64")) || ! hasTag (bytes + 8, "WAVE"))
        return {};

    const bool rf64 = hasTag (bytes, "RF64");
    juce::uint64 rf64DataBytes = 0;
    WavFormat format;

    for (size_t position = 12; position + 8 <= size;)
    {
        if (! holds (position + 8))
            return needMore;

        const auto chunkStart = position + 8;
        const auto* chunk = bytes + chunkStart;
        const auto chunkSize = juce::ByteOrder::littleEndianInt (bytes + position + 4);
        const auto remaining = size - chunkStart;

        if (hasTag (bytes + position, "data"))
        {
            if (format.tag == 0)
                return {};

            juce::uint64 claimed = chunkSize;

            if (rf64 && chunkSize == 0xffffffff)
                claimed = rf64DataBytes;

            // A writer that could not seek back leaves 0 or 0xffffffff: the data runs to the end.
            // Only then, though: an empty data chunk followed by another chunk holds no audio.
            if (claimed == 0 || claimed == 0xffffffff)
            {
                if (remaining >= 8 && ! holds (chunkStart + 8))
                    return needMore;

                claimed = remaining >= 8 && looksLikeChunkHeader (chunk, remaining) ? 0 : remaining;
            }

            const auto frameBytes = format.bytesPerFrame();
            const auto usable =
                juce::jmin ((juce::uint64) claimed, (juce::uint64) remaining, (juce::uint64) maxDataBytes);
            const auto dataBytes = (juce::uint32) (usable / frameBytes * frameBytes);

            if (dataBytes == 0)
                return {};

            return { WavBodyPlan::Verdict::accept,
                     riffHeader (format, dataBytes),
                     chunkStart,
                     dataBytes,
                     format.sampleRate,
                     format.channels,
                     format.bits,
                     format.tag == 3 };
        }

        if (chunkSize > remaining)
            return {}; // a chunk that claims more than the body holds

        if (hasTag (bytes + position, "fmt "))
        {
            if (format.tag != 0)
                return {}; // a second format would replace the first in the reader

            if (! holds (chunkStart + chunkSize))
                return needMore;

            format = checkFormatChunk (chunk, chunkSize);

            if (format.tag == 0)
                return {};
        }
        else if (rf64 && hasTag (bytes + position, "ds64") && chunkSize >= 28)
        {
            if (! holds (chunkStart + 16))
                return needMore;

            rf64DataBytes = juce::ByteOrder::littleEndianInt64 (chunk + 8);
        }

        position += 8 + (size_t) chunkSize + (chunkSize & 1);
    }

    return {};
}

std::unique_ptr<juce::InputStream> cleanWavBody (const juce::MemoryBlock& body)
{
    auto plan = planWavBody (body.getData(), body.getSize(), body.getSize());

    if (plan.verdict != WavBodyPlan::Verdict::accept)
        return nullptr;

    return std::make_unique<SplicedInputStream> (
        std::move (plan.header), static_cast<const char*> (body.getData()) + plan.dataOffset, plan.dataBytes);
}
