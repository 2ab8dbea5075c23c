#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads the data chunk of a WAV file the WAV guard has accepted: interleaved little-endian
    PCM (8-bit unsigned, 16, 24 or 32-bit signed) or 32-bit float, `numChannels` at most
    AudioBodyLimits::maxChannels. It gives exactly the samples the framework's WAV reader gives
    for the same bytes, but converts whole blocks in tight loops where that reader converts
    sample by sample through its generic converters, which made it the slowest step of loading
    a take. The reader owns `data`, which starts at the first frame; a read that comes up short
    gives silence. Any one thread at a time. */
class PcmWavReader : public juce::AudioFormatReader
{
public:
    PcmWavReader (juce::InputStream* data, double rate, unsigned int channels, unsigned int bits, bool isFloat,
                  juce::int64 frames);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    juce::HeapBlock<juce::uint8> block;
    int framesPerBlock = 0;
};
