#include "takes/AudioBodyGuards.h"

#include <cstring>

std::unique_ptr<juce::InputStream> guardedStreamFor (const juce::AudioFormat& format, const juce::MemoryBlock& body)
{
    if (dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr)
        return cleanWavBody (body);

    if (dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr)
        return cleanAiffBody (body);

    // The framework's FLAC reader finds the FLAC header inside an Ogg page and reads the pages
    // that follow as frames; Ogg FLAC is OggFlacAudioFormat's.
    if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr && body.getSize() >= 4 &&
        std::memcmp (body.getData(), "OggS", 4) == 0)
        return nullptr;

    // FLAC, Ogg Vorbis and MP3 are parsed by the system's libFLAC, libvorbis and libmpg123.
    return std::make_unique<juce::MemoryInputStream> (body, false);
}
