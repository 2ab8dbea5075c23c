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

    // Gapless (the LAME header's encoder delay and padding are cut), silent, no resampling; ID3v2
    // tags are skipped unread: nothing here uses them. Streams that change their header part-way
    // are not cut short by the decoder: a false header inside damage would end the take there.
    // A real change of format still ends the reading (see sameFormatAsBefore).
    const auto flags = MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_SKIP_ID3V2;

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

class Mpg123Reader : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* source, Handle decoder, long rate, int channels, juce::int64 length)
        : AudioFormatReader (source, "MP3 file"),
          handle (std::move (decoder))
    {
        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~Mpg123Reader() override
    {
        // The handle reads from `input`, which the base class deletes after this.
        handle.reset();
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (startSampleInFile != position)
        {
            position = mpg123_seek (handle.get(), (off_t) startSampleInFile, SEEK_SET);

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

    static bool silenceFrom (int* const* destSamples, int numDestChannels, int offset, int numSamples)
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destSamples[channel] != nullptr)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destSamples[channel]) + offset,
                                                    numSamples);

        return true;
    }

    Handle handle;
    juce::int64 position = 0;
    int formatNotices = 0;
    float block[blockFrames * 2];
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat()
    : AudioFormat ("MP3 file", ".mp3")
{
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned (source);
    long rate = 0;
    int channels = 0;
    auto handle = openHandle (*source, rate, channels);
    juce::int64 length = -1;

    // Scanning every frame gives the exact length and a seek index, whatever the headers say.
    if (handle != nullptr && mpg123_scan (handle.get()) == MPG123_OK)
        length = (juce::int64) mpg123_length (handle.get());

    if (handle != nullptr && length >= 0 && mpg123_seek (handle.get(), 0, SEEK_SET) == 0)
        return new Mpg123Reader (owned.release(), std::move (handle), rate, channels, length);

    handle.reset();

    if (! deleteStreamIfOpeningFails)
        owned.release();

    return nullptr;
}
