#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the formats over the system's decoders (libmpg123, libvorbisfile, libFLAC's Ogg
    decoder) share: they only read, and their readers give 32-bit float samples, with silence
    wherever the decoder has nothing to give, so that no sample ever comes from another place in
    the stream. */
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};

/** A reader of float samples from a decoder. Used by one thread at a time. */
class DecoderReader : public juce::AudioFormatReader
{
protected:
    DecoderReader (juce::InputStream* source, const juce::String& nameOfFormat)
        : AudioFormatReader (source, nameOfFormat)
    {
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    void setShape (double rate, unsigned int channels, juce::int64 length)
    {
        sampleRate = rate;
        numChannels = channels;
        lengthInSamples = length;
    }

    /** Clears the part of a request past the end and shortens `numSamples` to the rest; false
        when nothing of it is left to read. */
    bool keepWithinLength (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                           juce::int64 startSampleInFile, int& numSamples) const
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        return numSamples > 0;
    }

    /** Silence in every destination channel; true, as a read that ends in silence has succeeded. */
    static bool silenceFrom (int* const* destSamples, int numDestChannels, int offset, int numSamples)
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destSamples[channel] != nullptr)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destSamples[channel]) + offset,
                                                    numSamples);

        return true;
    }
};
