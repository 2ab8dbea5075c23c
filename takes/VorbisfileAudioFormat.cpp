#include "takes/VorbisfileAudioFormat.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <limits>

namespace
{
// libvorbisfile reads through these, from the reader's stream.
size_t readFromStream (void* destination, size_t size, size_t count, void* stream)
{
    if (size == 0)
        return 0;

    const auto bytes = (int) juce::jmin (size * count, (size_t) 1 << 30);
    const auto got = static_cast<juce::InputStream*> (stream)->read (destination, bytes);
    return got > 0 ? (size_t) got / size : 0;
}

int seekInStream (void* opaque, ogg_int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto base = whence == SEEK_SET   ? (juce::int64) 0
                      : whence == SEEK_CUR ? stream->getPosition()
                      : whence == SEEK_END ? stream->getTotalLength()
                                           : (juce::int64) -1;
    const auto target = base + (juce::int64) offset;

    return base >= 0 && target >= 0 && stream->setPosition (target) ? 0 : -1;
}

long tellInStream (void* stream) { return (long) static_cast<juce::InputStream*> (stream)->getPosition(); }

/** The stream is the reader's: libvorbisfile never closes it. */
constexpr ov_callbacks streamCallbacks { readFromStream, seekInStream, nullptr, tellInStream };

/** An open libvorbisfile decoder over a stream read from its start, or none. */
class Decoder
{
public:
    explicit Decoder (juce::InputStream& streamToUse)
        : stream (streamToUse)
    {
        reopen();
    }

    ~Decoder() { close(); }

    bool isOpen() const { return open; }
    OggVorbis_File* get() { return &file; }

    bool reopen()
    {
        close();
        open = stream.setPosition (0) && ov_open_callbacks (&stream, &file, nullptr, 0, streamCallbacks) == 0;

        // Opened, a chain of streams stands at its second link (this libvorbisfile ends its open
        // with a seek to the first link's data offset, which lands past the first link): from
        // byte 0 the reading begins with the first link. A single stream keeps the open's own
        // start, which is where a player reading it begins.
        if (open && ov_streams (&file) > 1 && ov_raw_seek (&file, 0) != 0)
            close();

        return open;
    }

private:
    void close()
    {
        // A failed open has already cleared the decoder itself.
        if (open)
            ov_clear (&file);

        open = false;
    }

    juce::InputStream& stream;
    OggVorbis_File file {};
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE (Decoder)
};

bool sameFormat (const vorbis_info* link, const vorbis_info* first)
{
    return link != nullptr && first != nullptr && link->channels == first->channels && link->rate == first->rate;
}

/** Up to `wanted` frames read on from the decoder's position, or 0 at the end of what may be
    read: the end of the stream, damage it cannot pass, or a link in another format. */
int readOn (OggVorbis_File& file, float**& pcm, int wanted)
{
    // A hole (a page missing from the stream) is reported once, and the reading goes on past it.
    for (int holes = 0; holes < 64; ++holes)
    {
        int link = 0;
        const auto frames = ov_read_float (&file, &pcm, wanted, &link);

        if (frames == OV_HOLE)
            continue;

        if (frames <= 0 || ! sameFormat (ov_info (&file, link), ov_info (&file, 0)))
            return 0;

        return (int) frames;
    }

    return 0;
}

/** The frames a read from the start gives, counted by reading them, or -1 past what a reader can
    hold. libvorbisfile's own total comes from granule positions, and in streams that do not start
    at granule 0 the reading gives another count (more, or fewer) than it says. */
juce::int64 countFrames (OggVorbis_File& file)
{
    juce::int64 total = 0;
    float** pcm = nullptr;

    while (const auto frames = readOn (file, pcm, 8192))
        if ((total += frames) > std::numeric_limits<int>::max())
            return -1;

    return total;
}

class VorbisfileReader : public DecoderReader
{
public:
    VorbisfileReader (juce::InputStream* source, std::unique_ptr<Decoder> decoderToUse, juce::int64 length)
        : DecoderReader (source, "Ogg-Vorbis file"),
          decoder (std::move (decoderToUse))
    {
        const auto* first = ov_info (decoder->get(), 0);
        setShape ((double) first->rate, (unsigned int) first->channels, length);
    }

    ~VorbisfileReader() override
    {
        // The decoder reads from `input`, which the base class deletes after this.
        decoder.reset();
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (! keepWithinLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
            return true;

        if (! moveTo (startSampleInFile))
            return silenceFrom (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);

        int done = 0;

        while (done < numSamples)
        {
            float** pcm = nullptr;
            const auto frames = decode (pcm, numSamples - done);

            if (frames <= 0)
            {
                // The end, damage the decoder cannot pass, or a link in another format: silence,
                // so that no sample ever comes from another place in the stream.
                return silenceFrom (destSamples, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
            }

            for (int channel = 0; channel < numDestChannels; ++channel)
                if (auto* destination = destSamples[channel])
                    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destination) +
                                                           startOffsetInDestBuffer + done,
                                                       pcm[juce::jmin (channel, (int) numChannels - 1)], frames);

            done += frames;
        }

        return true;
    }

private:
    /** Up to `wanted` frames at the decoder's position, or 0 at the end of what may be read. */
    int decode (float**& pcm, int wanted)
    {
        const auto frames = exhausted || ! decoder->isOpen() ? 0 : readOn (*decoder->get(), pcm, wanted);
        exhausted = frames == 0;
        position += frames;
        return frames;
    }

    /** Puts the decoder at `target`: on from where it is, or from the start for an earlier one. */
    bool moveTo (juce::int64 target)
    {
        if (target < position)
        {
            position = 0;
            exhausted = ! decoder->reopen();
        }

        while (position < target)
        {
            float** pcm = nullptr;

            if (decode (pcm, (int) juce::jmin (target - position, (juce::int64) 4096)) <= 0)
                return false;
        }

        return true;
    }

    std::unique_ptr<Decoder> decoder;
    juce::int64 position = 0;
    bool exhausted = false;
};
} // namespace

VorbisfileAudioFormat::VorbisfileAudioFormat()
    : ReadOnlyAudioFormat ("Ogg-Vorbis file", juce::StringArray (".ogg", ".oga"))
{
}

juce::AudioFormatReader* VorbisfileAudioFormat::createReaderFor (juce::InputStream* source,
                                                                 bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned (source);
    auto decoder = std::make_unique<Decoder> (*source);
    const auto* info = decoder->isOpen() ? ov_info (decoder->get(), 0) : nullptr;
    const auto length = info != nullptr && info->channels > 0 && info->rate > 0 ? countFrames (*decoder->get()) : -1;

    if (length >= 0 && decoder->reopen())
        return new VorbisfileReader (owned.release(), std::move (decoder), length);

    decoder.reset();

    if (! deleteStreamIfOpeningFails)
        owned.release();

    return nullptr;
}
