#include "takes/OggFlacAudioFormat.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};

using Decoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

constexpr unsigned int maxFlacChannels = 8;

bool startsLikeOgg (juce::InputStream& stream)
{
    char magic[4] {};
    const auto got = stream.read (magic, 4);
    return stream.setPosition (0) && got == 4 && std::memcmp (magic, "OggS", 4) == 0;
}

class OggFlacReader : public DecoderReader
{
public:
    explicit OggFlacReader (juce::InputStream* source)
        : DecoderReader (source, "Ogg FLAC file")
    {
    }

    ~OggFlacReader() override
    {
        // The decoder reads from `input`, which the base class deletes after this.
        decoder.reset();
    }

    /** False when the stream is no Ogg FLAC of a known length that this reader can give. */
    bool open()
    {
        decoder.reset (FLAC__stream_decoder_new());

        if (decoder == nullptr ||
            FLAC__stream_decoder_init_ogg_stream (decoder.get(), readCallback, seekCallback, tellCallback,
                                                  lengthCallback, eofCallback, writeCallback, metadataCallback,
                                                  errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || sampleRate <= 0 ||
            numChannels < 1 || numChannels > maxFlacChannels || streamBits < 4 || streamBits > 32)
            return false;

        if (lengthInSamples == 0)
            lengthInSamples = countSamples();

        return lengthInSamples > 0;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (! keepWithinLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
            return true;

        int done = 0;

        while (done < numSamples)
        {
            const auto wanted = startSampleInFile + done;
            const auto offset = startOffsetInDestBuffer + done;
            const auto left = numSamples - done;

            if (wanted >= pendingStart && wanted < pendingEnd())
            {
                const auto count = (int) juce::jmin ((juce::int64) left, pendingEnd() - wanted);
                copyPending (destSamples, numDestChannels, offset, (int) (wanted - pendingStart), count);
                done += count;
            }
            else if (wanted >= gapStart && wanted < pendingStart)
            {
                // Frames lost to damage leave silence in their place, so that nothing moves.
                const auto count = (int) juce::jmin ((juce::int64) left, pendingStart - wanted);
                silenceFrom (destSamples, numDestChannels, offset, count);
                done += count;
            }
            else if (! (wanted == pendingEnd() ? decodeNextFrame() : seekTo (wanted)))
            {
                // The end, or damage the decoder cannot pass: silence, so that no sample ever
                // comes from another place in the stream.
                return silenceFrom (destSamples, numDestChannels, offset, left);
            }
        }

        return true;
    }

private:
    /** The length of a stream whose header does not give it (ffmpeg's Ogg FLAC says 0), by
        decoding it to its end; the decoder is then back at the first frame. 0 when it cannot
        be read to the end and back. */
    juce::int64 countSamples()
    {
        juce::int64 end = 0;

        while (decodeNextFrame())
            if ((end = pendingEnd()) > std::numeric_limits<int>::max())
                return 0;

        pending.setSize (0, 0);
        pendingStart = gapStart = 0;

        // The reset rewinds the stream; the header is read again, and says 0 again.
        if (! FLAC__stream_decoder_reset (decoder.get()) ||
            ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()))
            return 0;

        return end;
    }

    juce::int64 pendingEnd() const { return pendingStart + pending.getNumSamples(); }

    bool decodeNextFrame()
    {
        const auto end = pendingEnd();

        // A call may only skip damage or read metadata; a few of those in a row end the reading.
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            const auto frames = framesDecoded;

            if (! FLAC__stream_decoder_process_single (decoder.get()))
                return false;

            if (framesDecoded != frames)
            {
                gapStart = end;
                return pendingStart >= end; // a stream numbering its frames backwards is not read on
            }

            if (FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
                return false;
        }

        return false;
    }

    bool seekTo (juce::int64 target)
    {
        const auto frames = framesDecoded;
        gapStart = target;

        if (! FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) target))
        {
            // A failed seek leaves the decoder unusable until it is flushed.
            FLAC__stream_decoder_flush (decoder.get());
            pending.setSize (0, 0);
            return false;
        }

        // The decoder hands over the part of the frame that starts at the target.
        return framesDecoded != frames && target >= pendingStart && target < pendingEnd();
    }

    void copyPending (int* const* destSamples, int numDestChannels, int offset, int from, int count) const
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (auto* destination = destSamples[channel])
                juce::FloatVectorOperations::copy (
                    reinterpret_cast<float*> (destination) + offset,
                    pending.getReadPointer (juce::jmin (channel, pending.getNumChannels() - 1), from), count);
    }

    static OggFlacReader& from (void* clientData) { return *static_cast<OggFlacReader*> (clientData); }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* clientData)
    {
        const auto got = from (clientData).input->read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 30));
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                       void* clientData)
    {
        auto& stream = *from (clientData).input;
        return offset <= (FLAC__uint64) stream.getTotalLength() && stream.setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                       void* clientData)
    {
        *offset = (FLAC__uint64) from (clientData).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                           void* clientData)
    {
        *length = (FLAC__uint64) from (clientData).input->getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* clientData)
    {
        return from (clientData).input->isExhausted();
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& reader = from (clientData);
        const auto& info = metadata->data.stream_info;
        // A length of 0 means that the encoder did not know it.
        reader.setShape ((double) info.sample_rate, info.channels, (juce::int64) info.total_samples);
        reader.streamBits = info.bits_per_sample;
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* clientData)
    {
        auto& reader = from (clientData);
        const auto& header = frame->header;

        // Only frames of the stream's own shape; anything else ends the reading.
        if (header.channels != reader.numChannels || header.bits_per_sample != reader.streamBits ||
            header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        const auto blockSize = (int) header.blocksize;
        const auto scale = (float) std::ldexp (1.0, 1 - (int) header.bits_per_sample);
        reader.pending.setSize ((int) header.channels, blockSize, false, false, true);
        reader.pendingStart = (juce::int64) header.number.sample_number;

        for (int channel = 0; channel < (int) header.channels; ++channel)
        {
            auto* destination = reader.pending.getWritePointer (channel);

            for (int i = 0; i < blockSize; ++i)
                destination[i] = (float) buffer[channel][i] * scale;
        }

        ++reader.framesDecoded;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
    {
        // Lost sync and bad frames are skipped by the decoder; the gap they leave is silence.
    }

    Decoder decoder;
    unsigned int streamBits = 0;
    juce::AudioBuffer<float> pending; // the last frame decoded, from sample `pendingStart`
    juce::int64 pendingStart = 0;
    juce::int64 framesDecoded = 0;
    juce::int64 gapStart = 0; // where the frame before the pending one ended; nothing was decoded between
};
} // namespace

OggFlacAudioFormat::OggFlacAudioFormat()
    : ReadOnlyAudioFormat ("Ogg FLAC file", juce::StringArray (".oga", ".ogg", ".flac"))
{
}

juce::AudioFormatReader* OggFlacAudioFormat::createReaderFor (juce::InputStream* source,
                                                              bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned (source);

    // Anything but an Ogg stream is refused before libFLAC searches it.
    if (source != nullptr && startsLikeOgg (*source))
    {
        auto reader = std::make_unique<OggFlacReader> (owned.release());

        if (reader->open())
            return reader.release();

        // The reader deletes the stream with itself; keep it when the caller wants it back.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    if (! deleteStreamIfOpeningFails)
        owned.release();

    return nullptr;
}
