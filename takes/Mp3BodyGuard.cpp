#include "takes/AudioBodyGuards.h"

#include <optional>

namespace
{
using juce::uint32;
using juce::uint8;

/** The reader's own header test, narrowed to layer III with a stated bit rate (free format is
    not decodable by the reader anyway). */
bool isLayer3Header (uint32 header)
{
    return (header & 0xffe00000) == 0xffe00000 && ((header >> 17) & 3) == 1 && ((header >> 12) & 15) != 15 &&
           ((header >> 12) & 15) != 0 && ((header >> 10) & 3) != 3 && (header & 3) != 2;
}

/** Version, sample rate and mono-or-not: what every frame of one stream shares. */
uint32 streamShape (uint32 header) { return (header & 0x001a0c00) | (((header >> 6) & 3) == 3 ? 1u : 0u); }

bool usesIntensityStereo (uint32 header) { return ((header >> 6) & 3) == 1 && ((header >> 4) & 1) != 0; }

/** Whole frame length in bytes, header included, computed as the reader does. */
size_t frameLength (uint32 header)
{
    static constexpr int kilobitsPerSecond[2][16] = {
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
    };
    static constexpr int frequencies[] = { 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 };

    const bool mpeg25 = (header & (1u << 20)) == 0;
    const int lsf = mpeg25 ? 1 : ((header & (1u << 19)) != 0 ? 0 : 1);
    const auto rateIndex = (int) ((header >> 10) & 3) + (mpeg25 ? 6 : lsf * 3);
    const auto padding = (int) ((header >> 9) & 1);
    const auto bitRate = kilobitsPerSecond[lsf][(header >> 12) & 15];

    return (size_t) ((bitRate * 144000) / (frequencies[rateIndex] << lsf) + padding);
}

/** A Xing or Info frame carries stream facts, not audio; the reader would skip it by a size of
    its own reckoning, which need not land on the next frame. */
bool isInfoFrame (const uint8* frame, size_t length, uint32 header)
{
    const bool mono = ((header >> 6) & 3) == 3;
    const bool mpeg1 = (header & (3u << 19)) == (3u << 19);
    const size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t at = 4 + sideInfo + (((header >> 16) & 1) == 0 ? 2 : 0);

    if (length < at + 4)
        return false;

    return std::memcmp (frame + at, "Xing", 4) == 0 || std::memcmp (frame + at, "Info", 4) == 0;
}

size_t skipId3Tags (const uint8* bytes, size_t size)
{
    size_t position = 0;

    while (size - position >= 10 && std::memcmp (bytes + position, "ID3", 3) == 0)
    {
        const auto* tag = bytes + position;
        const auto tagSize = ((size_t) (tag[6] & 0x7f) << 21) | ((size_t) (tag[7] & 0x7f) << 14) |
                             ((size_t) (tag[8] & 0x7f) << 7) | (size_t) (tag[9] & 0x7f);
        position += juce::jmin (size - position, 10 + tagSize + ((tag[5] & 0x10) != 0 ? 10 : 0));
    }

    return position;
}

uint32 headerAt (const uint8* bytes) { return juce::ByteOrder::bigEndianInt (bytes); }

/** A frame fits and is followed by the end of the body or by another frame of the same stream. */
bool startsChain (const uint8* bytes, size_t size, size_t position)
{
    const auto header = headerAt (bytes + position);

    if (! isLayer3Header (header))
        return false;

    const auto next = position + frameLength (header);

    if (next > size)
        return false;

    return next == size || (next + 4 <= size && isLayer3Header (headerAt (bytes + next)) &&
                            streamShape (headerAt (bytes + next)) == streamShape (header));
}

/** Where frames of this stream resume after junk, or `end` when they do not. */
size_t findChain (const uint8* bytes, size_t size, size_t from, size_t end, std::optional<uint32> shape)
{
    for (auto position = from; position + 4 <= end; ++position)
        if (startsChain (bytes, size, position) && (! shape || streamShape (headerAt (bytes + position)) == *shape))
            return position;

    return end;
}
} // namespace

std::unique_ptr<juce::InputStream> cleanMp3Body (const juce::MemoryBlock& body)
{
    const auto* bytes = static_cast<const uint8*> (body.getData());
    const auto size = body.getSize();
    const auto afterTags = skipId3Tags (bytes, size);

    // The reader looks this far for a first frame, and so do we.
    const auto searchEnd = juce::jmin (size, afterTags + 32768);
    auto position = findChain (bytes, size, afterTags, searchEnd, std::nullopt);

    if (position >= searchEnd)
        return nullptr;

    const auto shape = streamShape (headerAt (bytes + position));
    juce::MemoryOutputStream frames;

    for (bool first = true; position + 4 <= size;)
    {
        const auto header = headerAt (bytes + position);
        const auto length = isLayer3Header (header) && streamShape (header) == shape ? frameLength (header) : 0;

        if (length == 0 || length > size - position)
        {
            // Junk or a damaged frame: the reader would resynchronise on whatever looks like a
            // header, so the cleaned stream carries only whole frames found past it.
            position = findChain (bytes, size, position + 1, size, shape);
            continue;
        }

        if (usesIntensityStereo (header))
            return nullptr;

        if (! (first && isInfoFrame (bytes + position, length, header)))
            frames.write (bytes + position, length);

        first = false;
        position += length;
    }

    if (frames.getDataSize() == 0)
        return nullptr;

    return std::make_unique<juce::MemoryInputStream> (frames.getMemoryBlock(), true);
}
