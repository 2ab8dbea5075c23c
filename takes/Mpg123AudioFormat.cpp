#include "takes/Mpg123AudioFormat.h"

#include <mpg123.h>

#include <cmath>

#include <sys/types.h>

namespace
{
struct HandleDeleter
{
    void operator() (mpg123_handle* handle) const { mpg123_delete (handle); }
};

using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// libmpg123 reads through these, from the reader's stream.
mpg123_ssize_t readFromStream (void* stream, void* destination, size_t bytes)
{
    return (mpg123_ssize_t) static_cast<juce::InputStream*> (stream)->read (destination,
                                                                            (int) juce::jmin (bytes, (size_t) 1 << 30));
}

off_t seekInStream (void* opaque, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto base = whence == SEEK_SET   ? (juce::int64) 0
                      : whence == SEEK_CUR ? stream->getPosition()
                      : whence == SEEK_END ? stream->getTotalLength()
                                           : (juce::int64) -1;
    const auto target = base + (juce::int64) offset;

    if (base < 0 || target < 0 || ! stream->setPosition (target))
        return -1;

    return (off_t) stream->getPosition();
}

/** A handle that reads `stream` as 32-bit float at the stream's own rate and channel count,
    or nullptr when libmpg123 finds no layer III frame in it. */
Handle openHandle (juce::InputStream& stream, long& rate, int& channels)
{
    int error = MPG123_OK;
    Handle handle (mpg123_new (nullptr, &error));

    if (handle == nullptr)
        return {};

    // Silent, no resampling; ID3v2 tags are skipped unread: nothing here uses them. Streams that
    // change their header part-way are not cut short by the decoder: a false header inside damage
    // would end the take there. A real change of format still ends the reading (see
    // sameFormatAsBefore). The encoder's delay and padding are cut by the reader (see
    // gaplessPart), not by the decoder's gapless mode.
    const auto flags = MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_SKIP_ID3V2;

    // Damage of any length is skipped to the next frame (the decoder's default gives up after
    // 1 KiB and drops the rest of the take): the body is in hand, so the search is bounded.
    if (mpg123_param (handle.get(), MPG123_FLAGS, flags, 0.0) != MPG123_OK ||
        mpg123_param (handle.get(), MPG123_RESYNC_LIMIT, -1, 0.0) != MPG123_OK ||
        mpg123_format_none (handle.get()) != MPG123_OK)
        return {};

    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);

    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (handle.get(), readFromStream, seekInStream, nullptr) != MPG123_OK ||
        mpg123_open_handle (handle.get(), &stream) != MPG123_OK)
        return {};

    int encoding = 0;
    mpg123_frameinfo info {};

    if (mpg123_getformat (handle.get(), &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32 ||
        channels < 1 || channels > 2 || rate <= 0 || mpg123_info (handle.get(), &info) != MPG123_OK || info.layer != 3)
        return {};

    return handle;
}

/** The decoded samples that are the take: all of them but the encoder's delay and padding that
    the LAME header names (plus the decoder's own delay, which shifts both), or all of them without
    such a header. The decoder's gapless mode would cut the same, except that it drops the cutting
    altogether, start included, once frames are missing (damage): the take then began with the
    delay and every sample came late. The start and end of a damaged stream are still whole. */
juce::Range<juce::int64> gaplessPart (mpg123_handle* handle, juce::int64 decoded)
{
    long encoderDelay = -1, encoderPadding = -1, decoderDelay = -1;

    if (mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, nullptr) != MPG123_OK ||
        mpg123_getstate (handle, MPG123_ENC_PADDING, &encoderPadding, nullptr) != MPG123_OK ||
        mpg123_getstate (handle, MPG123_DEC_DELAY, &decoderDelay, nullptr) != MPG123_OK || encoderDelay < 0 ||
        encoderPadding < 0 || decoderDelay < 0)
        return { 0, decoded };

    const auto start = juce::jmin (decoded, (juce::int64) encoderDelay + decoderDelay);
    const auto end = juce::jlimit (start, decoded, decoded - encoderPadding + decoderDelay);
    return { start, end };
}

class Mpg123Reader : public DecoderReader
{
public:
    Mpg123Reader (juce::InputStream* source, Handle decoder, long rate, int channels, juce::Range<juce::int64> part)
        : DecoderReader (source, "MP3 file"),
          handle (std::move (decoder)),
          firstSample (part.getStart())
    {
        setShape ((double) rate, (unsigned int) channels, part.getLength());
    }

    ~Mpg123Reader() override
    {
        // The handle reads from `input`, which the base class deletes after this.
        handle.reset();
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (! keepWithinLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
            return true;

        if (startSampleInFile != position)
        {
            position = mpg123_seek (handle.get(), (off_t) (firstSample + startSampleInFile), SEEK_SET) - firstSample;

            if (position != startSampleInFile)
                return silenceFrom (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        }

        const auto frameBytes = sizeof (float) * numChannels;
        int done = 0;

        while (done < numSamples)
        {
            const auto wanted = (size_t) juce::jmin (numSamples - done, blockFrames);
            size_t bytes = 0;
            const auto result = mpg123_read (handle.get(), block, wanted * frameBytes, &bytes);
            const auto frames = (int) (bytes / frameBytes);

            for (int channel = 0; channel < numDestChannels; ++channel)
                if (auto* destination = destSamples[channel])
                    for (int i = 0; i < frames; ++i)
                        reinterpret_cast<float*> (destination)[startOffsetInDestBuffer + done + i] =
                            block[(size_t) i * numChannels + (size_t) juce::jmin (channel, (int) numChannels - 1)];

            done += frames;
            position += frames;

            if (frames == 0 && result == MPG123_NEW_FORMAT && sameFormatAsBefore())
                continue;

            if (frames == 0 && result != MPG123_OK)
            {
                // The end, damage the decoder cannot pass, or a change of format: silence, so
                // that no sample ever comes from another place in the stream.
                silenceFrom (destSamples, numDestChannels, startOffsetInDestBuffer + done, numSamples - done);
                position = -1;
                return true;
            }
        }

        return true;
    }

private:
    static constexpr int blockFrames = 4096;

    /** A format notice that changes nothing may be read past, a few times at most, so that a
        stream cannot keep the reader in this loop. */
    bool sameFormatAsBefore()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        return ++formatNotices < 16 && mpg123_getformat (handle.get(), &rate, &channels, &encoding) == MPG123_OK &&
               rate == std::lround (sampleRate) && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
    }

    Handle handle;
    const juce::int64 firstSample; // the decoder's sample that is the take's first
    juce::int64 position = 0;
    int formatNotices = 0;
    float block[blockFrames * 2];
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat()
    : ReadOnlyAudioFormat ("MP3 file", ".mp3")
{
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned (source);
    long rate = 0;
    int channels = 0;
    auto handle = openHandle (*source, rate, channels);
    juce::int64 decoded = -1;

    // Scanning every frame gives the exact length and a seek index, whatever the headers say.
    if (handle != nullptr && mpg123_scan (handle.get()) == MPG123_OK)
        decoded = (juce::int64) mpg123_length (handle.get());

    if (decoded >= 0)
    {
        const auto part = gaplessPart (handle.get(), decoded);

        if (mpg123_seek (handle.get(), (off_t) part.getStart(), SEEK_SET) == (off_t) part.getStart())
            return new Mpg123Reader (owned.release(), std::move (handle), rate, channels, part);
    }

    handle.reset();

    if (! deleteStreamIfOpeningFails)
        owned.release();

    return nullptr;
}
