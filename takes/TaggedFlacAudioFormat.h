#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** The framework's FLAC format, except that its writer also stores the tag map.

    The framework's FLAC writer ignores the metadata it is given, so an exported FLAC would
    carry no tags. This writer encodes with the same libFLAC settings and adds a
    VORBIS_COMMENT block: INAM as TITLE, CMNT as COMMENT, GENR as GENRE, ICRD as DATE and
    ISFT as ENCODER. Reading is the framework's. One object per writing thread.
*/
class TaggedFlacAudioFormat : public juce::FlacAudioFormat
{
public:
    using juce::FlacAudioFormat::createWriterFor;

    /** Takes the stream only when a writer results, like every framework format. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
};
