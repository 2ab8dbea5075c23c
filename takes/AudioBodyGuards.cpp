#include "takes/AudioBodyGuards.h"

std::unique_ptr<juce::InputStream> guardedStreamFor (const juce::AudioFormat& format, const juce::MemoryBlock& body)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr)
        return cleanWavBody (body);

    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return cleanAiffBody (body);

    if (dynamic_cast<const juce::MP3AudioFormat*> (&format) != nullptr)
        return cleanMp3Body (body);

    // FLAC and Ogg Vorbis are parsed by the system's libFLAC and libvorbis.
    return std::make_unique<juce::MemoryInputStream> (body, false);
}
