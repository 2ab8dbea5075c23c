/*
 * Turns an AIFF or AIFC body into a stream made of a newly written header followed by the sound
 * bytes. A walk over the chunks notes where the sound lies and has the format chunk checked, in
 * whichever order the two come. The frame count is then settled from the declared count, the bytes
 * held and a size cap, and both the header's sizes and the length of the sound follow from it, so
 * they agree. A failed check gives a null stream.
 */
#include "takes/AudioBodyGuards.h"
#include "takes/SplicedInputStream.h"

namespace
{
using juce::uint8;

// The rebuilt header's 32-bit sizes must hold the data and the header with it.
constexpr juce::uint32 maxDataBytes = 0xfffff000;

// Reads four bytes without a bounds check, so the caller must know they are there.
bool hasTag (const uint8* at, const char* tag) { return std::memcmp (at, tag, 4) == 0; }

struct AiffFormat
{
    juce::uint16 channels = 0, bits = 0;
    juce::uint32 frames = 0;
    // Kept as the raw ten bytes, so the new header repeats the rate exactly.
    uint8 sampleRate[10] {};
    char compression[4] {}; // empty for plain AIFF

    juce::uint32 bytesPerFrame() const { return (juce::uint32) channels * bits / 8; }
};

/** The 80-bit sample rate the way the reader converts it, or 0 where the reader would refuse it. */
int readerSampleRate (const uint8* rate)
{
    if ((rate[0] & 0x80) != 0 || rate[0] <= 0x3f || rate[0] > 0x40 || (rate[0] == 0x40 && rate[1] > 0x1c))
        return 0;

    // For 44100 Hz the exponent field is 16398 and the top mantissa word is 44100 << 16, so the
    // shift by 16 gives 44100. The test above keeps the shift between 2 and 30.
    return (int) (juce::ByteOrder::bigEndianInt (rate + 2) >> (16414 - juce::ByteOrder::bigEndianShort (rate)));
}

bool checkCommonChunk (const uint8* chunk, juce::uint32 size, bool aifc, AiffFormat& format)
{
    if (size < 18)
        return false;

    format.channels = juce::ByteOrder::bigEndianShort (chunk);
    format.frames = juce::ByteOrder::bigEndianInt (chunk + 2);
    format.bits = juce::ByteOrder::bigEndianShort (chunk + 6);
    std::memcpy (format.sampleRate, chunk + 8, 10);

    bool isFloat = false;

    // An AIFC chunk of exactly 18 bytes names no compression; the field stays empty and the body
    // is rebuilt as plain AIFF.
    if (aifc && size > 18)
    {
        if (size < 22)
            return false;

        std::memcpy (format.compression, chunk + 18, 4);
        isFloat = hasTag (chunk + 18, "fl32") || hasTag (chunk + 18, "FL32");

        if (! (isFloat || hasTag (chunk + 18, "NONE") || hasTag (chunk + 18, "twos") || hasTag (chunk + 18, "sowt")))
            return false;
    }

    const auto rate = readerSampleRate (format.sampleRate);
    const bool knownLayout =
        isFloat ? format.bits == 32 : (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);

    // At least one channel of at least 8 bits also keeps bytesPerFrame() above zero, which the
    // caller divides by. A refused rate arrives here as 0 and fails.
    return knownLayout && format.channels >= 1 && format.channels <= AudioBodyLimits::maxChannels && rate >= 1 &&
           rate <= AudioBodyLimits::maxSampleRate;
}

juce::MemoryBlock formHeader (const AiffFormat& format, juce::uint32 frames)
{
    const bool aifc = format.compression[0] != 0;
    const juce::uint32 commonSize = aifc ? 24 : 18;
    const auto dataBytes = frames * format.bytesPerFrame();

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // Counts everything after this field: 100 frames of 16-bit stereo AIFF give 4 + 8 + 18 + 16 +
    // 400 = 446.
    out.writeIntBigEndian ((int) (4 + (aifc ? 12 : 0) + 8 + commonSize + 16 + dataBytes));
    out.write (aifc ? "AIFC" : "AIFF", 4);

    if (aifc)
    {
        out.write ("FVER", 4);
        out.writeIntBigEndian (4);
        out.writeIntBigEndian ((int) 0xa2805140);
    }

    out.write ("COMM", 4);
    out.writeIntBigEndian ((int) commonSize);
    out.writeShortBigEndian ((short) format.channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) format.bits);
    out.write (format.sampleRate, 10);

    if (aifc)
    {
        out.write (format.compression, 4);
        out.writeShort (0); // an empty compression name, padded to even length
    }

    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (8 + dataBytes));
    // Zero because the caller's sound pointer has already passed the body's own offset.
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    return out.getMemoryBlock();
}
} // namespace

std::unique_ptr<juce::InputStream> cleanAiffBody (const juce::MemoryBlock& body)
{
    const auto* bytes = static_cast<const uint8*> (body.getData());
    const auto size = body.getSize();

    if (size < 12 || ! hasTag (bytes, "FORM") || ! (hasTag (bytes + 8, "AIFF") || hasTag (bytes + 8, "AIFC")))
        return nullptr;

    const bool aifc = hasTag (bytes + 8, "AIFC");
    AiffFormat format;
    bool haveFormat = false;
    const uint8* sound = nullptr;
    size_t soundBytes = 0;

    for (size_t position = 12; position + 8 <= size;)
    {
        const auto* chunk = bytes + position + 8;
        const auto chunkSize = juce::ByteOrder::bigEndianInt (bytes + position + 4);
        const auto remaining = size - (position + 8);

        if (hasTag (bytes + position, "SSND"))
        {
            // Sound data may be cut short by the body; it is the only chunk allowed to be.
            const auto held = juce::jmin ((size_t) chunkSize, remaining);

            if (sound != nullptr || held < 8)
                return nullptr;

            // The offset counts from the end of the chunk's two 4-byte fields, hence the 8 taken
            // off what is held.
            const auto offset = (size_t) juce::ByteOrder::bigEndianInt (chunk);

            if (offset > held - 8)
                return nullptr;

            sound = chunk + 8 + offset;
            soundBytes = held - 8 - offset;
        }
        else if (chunkSize > remaining)
        {
            return nullptr;
        }
        else if (hasTag (bytes + position, "COMM"))
        {
            if (haveFormat || ! checkCommonChunk (chunk, chunkSize, aifc, format))
                return nullptr;

            haveFormat = true;
        }

        // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14. After a
        // cut-short sound chunk this passes the end and stops the loop.
        position += 8 + (size_t) chunkSize + (chunkSize & 1);
    }

    if (! haveFormat || sound == nullptr)
        return nullptr;

    // Rounds down to whole frames: 1002 bytes of 16-bit stereo hold 250, even if 1000 are
    // declared. The last bound keeps the header's 32-bit sums from wrapping.
    const auto frames = (juce::uint32) juce::jmin ((size_t) format.frames, soundBytes / format.bytesPerFrame(),
                                                   (size_t) (maxDataBytes / format.bytesPerFrame()));

    if (frames == 0)
        return nullptr;

    return std::make_unique<SplicedInputStream> (formHeader (format, frames), sound,
                                                 (size_t) frames * format.bytesPerFrame());
}
