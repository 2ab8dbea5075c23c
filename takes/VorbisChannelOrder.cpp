#include "takes/VorbisChannelOrder.h"

#include <array>

namespace
{
constexpr int maxReordered = 8;

/** For each WAV/FLAC channel, the Vorbis channel that holds it (Vorbis I, section 4.3.9). */
const int* vorbisChannelFor (int numChannels)
{
    static constexpr int three[] = { 0, 2, 1 };                // L R C       <- L C R
    static constexpr int five[] = { 0, 2, 1, 3, 4 };           // L R C Ls Rs <- L C R Ls Rs
    static constexpr int six[] = { 0, 2, 1, 5, 3, 4 };         // + LFE last in Vorbis
    static constexpr int seven[] = { 0, 2, 1, 6, 5, 3, 4 };    // L R C LFE Cs Ls Rs
    static constexpr int eight[] = { 0, 2, 1, 7, 5, 6, 3, 4 }; // L R C LFE Lb Rb Ls Rs

    switch (numChannels)
    {
    case 3:
        return three;
    case 5:
        return five;
    case 6:
        return six;
    case 7:
        return seven;
    case 8:
        return eight;
    default:
        return nullptr; // 1, 2 and 4 channels share one order
    }
}

class ReorderingReader : public juce::AudioFormatReader
{
public:
    ReorderingReader (std::unique_ptr<juce::AudioFormatReader> sourceToUse, const int* orderToUse)
        : AudioFormatReader (nullptr, sourceToUse->getFormatName()),
          source (std::move (sourceToUse)),
          order (orderToUse)
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
        metadataValues = source->metadataValues;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        std::array<int*, maxReordered> sourceOrder {};

        for (int channel = 0; channel < juce::jmin (numDestChannels, (int) numChannels); ++channel)
            sourceOrder[(size_t) order[channel]] = destSamples[channel];

        return source->readSamples (sourceOrder.data(), (int) numChannels, startOffsetInDestBuffer, startSampleInFile,
                                    numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    const int* order;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> inWaveChannelOrder (std::unique_ptr<juce::AudioFormatReader> vorbis)
{
    if (vorbis == nullptr)
        return nullptr;

    if (const auto* order = vorbisChannelFor ((int) vorbis->numChannels))
        return std::make_unique<ReorderingReader> (std::move (vorbis), order);

    return vorbis;
}

juce::AudioChannelSet waveChannelLayout (int numChannels)
{
    using Set = juce::AudioChannelSet;

    if (numChannels != 7 && numChannels != 8)
        return Set::canonicalChannelSet (numChannels);

    // 6.1 with a back centre, or 7.1 with back and side pairs, both with side surrounds.
    Set layout;

    for (auto speaker : { Set::left, Set::right, Set::centre, Set::LFE })
        layout.addChannel (speaker);

    if (numChannels == 7)
        layout.addChannel (Set::centreSurround);
    else
        for (auto speaker : { Set::leftSurround, Set::rightSurround })
            layout.addChannel (speaker);

    layout.addChannel (Set::leftSurroundSide);
    layout.addChannel (Set::rightSurroundSide);
    return layout;
}
