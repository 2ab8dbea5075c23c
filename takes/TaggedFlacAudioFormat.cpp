/*
 * Encodes audio to FLAC through libFLAC's stream encoder and puts a Vorbis comment block, built
 * from the RIFF INFO tags, ahead of the audio. createWriterFor builds a writer whose constructor
 * does the whole setup: tags first, then encoder settings, then the stream init that sets `ok`.
 * After that, write() passes sample blocks to the encoder, which sends its bytes to `output`
 * through the static callbacks. The destructor finishes the stream. `ok` also decides who owns the
 * output stream: the writer once it is true, the caller otherwise.
 */
#include "takes/TaggedFlacAudioFormat.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

namespace
{
/** RIFF INFO keys of the tag map and the Vorbis comment names they become. */
constexpr std::pair<const char*, const char*> vorbisNames[] = {
    { "INAM", "TITLE" }, { "CMNT", "COMMENT" }, { "GENR", "GENRE" }, { "ICRD", "DATE" }, { "ISFT", "ENCODER" },
};

class TaggedFlacWriter : public juce::AudioFormatWriter
{
public:
    TaggedFlacWriter (juce::OutputStream* out, double rate, unsigned int numChannelsToUse, unsigned int bits,
                      const juce::StringPairArray& tags, int qualityOptionIndex)
        : AudioFormatWriter (out, "FLAC file", rate, numChannelsToUse, bits)
    {
        encoder = FLAC__stream_encoder_new();
        comments = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);

        // Returning early leaves `ok` false, so createWriterFor discards the writer. The
        // destructor copes with either pointer being null.
        if (encoder == nullptr || comments == nullptr || ! addComments (tags))
            return;

        // The framework's settings, so that tagged and untagged files encode alike.
        if (qualityOptionIndex > 0)
            FLAC__stream_encoder_set_compression_level (encoder, (unsigned int) juce::jmin (8, qualityOptionIndex));

        // Mid-side coding works on a left/right pair, so it is on for exactly two channels.
        FLAC__stream_encoder_set_do_mid_side_stereo (encoder, numChannels == 2);
        FLAC__stream_encoder_set_loose_mid_side_stereo (encoder, numChannels == 2);
        FLAC__stream_encoder_set_channels (encoder, numChannels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, bitsPerSample);
        FLAC__stream_encoder_set_sample_rate (encoder, (unsigned int) sampleRate);
        // Zero lets libFLAC choose the block size itself.
        FLAC__stream_encoder_set_blocksize (encoder, 0);
        FLAC__stream_encoder_set_do_escape_coding (encoder, true);

        // libFLAC keeps a pointer to the block rather than a copy, so `comments` has to outlive
        // the encoding. That is why it is freed only in the destructor.
        FLAC__StreamMetadata* blocks[] = { comments };
        FLAC__stream_encoder_set_metadata (encoder, blocks, 1);

        // With seeking, libFLAC goes back to complete STREAMINFO itself when it finishes.
        ok = FLAC__stream_encoder_init_stream (encoder, writeCallback, seekCallback, tellCallback, nullptr, this) ==
             FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    }

    ~TaggedFlacWriter() override
    {
        if (ok)
        {
            // Finishing encodes the samples still buffered and seeks back to the header, all
            // through the callbacks. It must therefore run here, while `output` is still alive;
            // the base class deletes the stream afterwards.
            FLAC__stream_encoder_finish (encoder);
            output->flush();
        }
        else
        {
            output = nullptr; // a refused writer leaves the stream with its caller
        }

        if (encoder != nullptr)
            FLAC__stream_encoder_delete (encoder);

        // The encoder never owns the metadata given to it, so deleting the encoder does not free
        // this.
        if (comments != nullptr)
            FLAC__metadata_object_delete (comments);
    }

    bool write (const int** samplesToWrite, int numSamples) override
    {
        if (! ok)
            return false;

        // The framework hands over left-aligned 32-bit samples; libFLAC wants them right-aligned.
        const auto shift = 32 - (int) bitsPerSample;
        // One plane per channel, end to end: with 2 channels of 512 samples, channel 1 starts at
        // index 512. Resizing comes before any pointer is taken, since it may move the storage.
        rightAligned.resize ((size_t) numChannels * (size_t) numSamples);
        channelPointers.resize (numChannels);

        for (unsigned int channel = 0; channel < numChannels; ++channel)
        {
            auto* destination = rightAligned.data() + (size_t) channel * (size_t) numSamples;
            channelPointers[channel] = destination;

            // A null channel is written as silence, as the encoder needs data for every channel.
            // Otherwise the shift drops the empty low bits and keeps the sign: at 24 bits it is 8,
            // so 0x12345600 becomes 0x123456.
            if (samplesToWrite[channel] == nullptr)
                std::fill (destination, destination + numSamples, 0);
            else
                for (int i = 0; i < numSamples; ++i)
                    destination[i] = samplesToWrite[channel][i] >> shift;
        }

        return FLAC__stream_encoder_process (encoder, channelPointers.data(), (unsigned int) numSamples) != 0;
    }

    bool ok = false;

private:
    // Appends one entry per mapped tag that has a value, so INAM "Dawn" is stored as TITLE=Dawn.
    // Absent and empty tags are skipped, while an entry libFLAC rejects returns false and fails
    // the whole writer.
    bool addComments (const juce::StringPairArray& tags)
    {
        for (const auto& [key, name] : vorbisNames)
        {
            const auto value = tags.getValue (key, {});

            if (value.isEmpty())
                continue;

            FLAC__StreamMetadata_VorbisComment_Entry entry;

            if (! FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, name, value.toRawUTF8()))
                return false;

            // Without copying, the block takes over the entry's memory.
            if (! FLAC__metadata_object_vorbiscomment_append_comment (comments, entry, false))
            {
                free (entry.entry);
                return false;
            }
        }

        return true;
    }

    // The client data is the `this` given to the stream init.
    static TaggedFlacWriter& from (void* clientData) { return *static_cast<TaggedFlacWriter*> (clientData); }

    static FLAC__StreamEncoderWriteStatus writeCallback (const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                         size_t bytes, uint32_t, uint32_t, void* clientData)
    {
        return from (clientData).output->write (buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }

    static FLAC__StreamEncoderSeekStatus seekCallback (const FLAC__StreamEncoder*, FLAC__uint64 position,
                                                       void* clientData)
    {
        return from (clientData).output->setPosition ((juce::int64) position) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                              : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamEncoderTellStatus tellCallback (const FLAC__StreamEncoder*, FLAC__uint64* position,
                                                       void* clientData)
    {
        *position = (FLAC__uint64) from (clientData).output->getPosition();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* comments = nullptr;
    // Members rather than locals, so their capacity is reused from one write() to the next.
    std::vector<FLAC__int32> rightAligned;
    std::vector<const FLAC__int32*> channelPointers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaggedFlacWriter)
};
} // namespace

juce::AudioFormatWriter* TaggedFlacAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo,
                                                                 double sampleRateToUse, unsigned int numberOfChannels,
                                                                 int bitsPerSample,
                                                                 const juce::StringPairArray& metadataValues,
                                                                 int qualityOptionIndex)
{
    if (streamToWriteTo == nullptr || ! getPossibleBitDepths().contains (bitsPerSample))
        return nullptr;

    auto writer = std::make_unique<TaggedFlacWriter> (streamToWriteTo, sampleRateToUse, numberOfChannels,
                                                      (unsigned int) bitsPerSample, metadataValues, qualityOptionIndex);
    // When `ok` is false, the unique_ptr destroys the writer on return, and its destructor lets go
    // of the stream first, so the caller can still use it.
    return writer->ok ? writer.release() : nullptr;
}
