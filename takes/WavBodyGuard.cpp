#include "takes/AudioBodyGuards.h"
#include "takes/SplicedInputStream.h"

namespace
{
using juce::uint8;

// The rebuilt header's 32-bit sizes must hold the data and the header with it.
constexpr juce::uint32 maxDataBytes = 0xfffff000;

bool hasTag (const uint8* at, const char* tag) { return std::memcmp (at, tag, 4) == 0; }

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

std::unique_ptr<juce::InputStream> cleanWavBody (const juce::MemoryBlock& body)
{
    const auto* bytes = static_cast<const uint8*> (body.getData());
    const auto size = body.getSize();

    if (size < 12 || ! (hasTag (bytes, "RIFF") || hasTag (bytes, "RF64")) || ! hasTag (bytes + 8, "WAVE"))
        return nullptr;

    const bool rf64 = hasTag (bytes, "RF64");
    juce::uint64 rf64DataBytes = 0;
    WavFormat format;

    for (size_t position = 12; position + 8 <= size;)
    {
        const auto* chunk = bytes + position + 8;
        const auto chunkSize = juce::ByteOrder::littleEndianInt (bytes + position + 4);
        const auto remaining = size - (position + 8);

        if (hasTag (bytes + position, "data"))
        {
            if (format.tag == 0)
                return nullptr;

            juce::uint64 claimed = chunkSize;

            if (rf64 && chunkSize == 0xffffffff)
                claimed = rf64DataBytes;

            // A writer that could not seek back leaves 0 or 0xffffffff: the data runs to the end.
            if (claimed == 0 || claimed == 0xffffffff)
                claimed = remaining;

            const auto frameBytes = format.bytesPerFrame();
            const auto usable =
                juce::jmin ((juce::uint64) claimed, (juce::uint64) remaining, (juce::uint64) maxDataBytes);
            const auto dataBytes = (juce::uint32) (usable / frameBytes * frameBytes);

            if (dataBytes == 0)
                return nullptr;

            return std::make_unique<SplicedInputStream> (riffHeader (format, dataBytes), chunk, dataBytes);
        }

        if (chunkSize > remaining)
            return nullptr; // a chunk that claims more than the body holds

        if (hasTag (bytes + position, "fmt "))
        {
            if (format.tag != 0)
                return nullptr; // a second format would replace the first in the reader

            format = checkFormatChunk (chunk, chunkSize);

            if (format.tag == 0)
                return nullptr;
        }
        else if (rf64 && hasTag (bytes + position, "ds64") && chunkSize >= 28)
        {
            rf64DataBytes = juce::ByteOrder::littleEndianInt64 (chunk + 8);
        }

        position += 8 + (size_t) chunkSize + (chunkSize & 1);
    }

    return nullptr;
}
