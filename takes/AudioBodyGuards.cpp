#include "takes/AudioBodyGuards.h"

std::unique_ptr<juce::InputStream> guardedStreamFor (const juce::AudioFormat& format, const juce::MemoryBlock& body)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr)
        return cleanWavBody (body);

    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return cleanAiffBody (body);

    // FLAC, Ogg Vorbis and MP3 are parsed by the system's libFLAC, libvorbis and libmpg123.
    return std::make_unique<juce::MemoryInputStream> (body, false);
}
