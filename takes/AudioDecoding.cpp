#include "takes/AudioDecoding.h"

#include "takes/AudioBodyGuards.h"

namespace
{
// No format gets more samples per channel out of a byte: FLAC's constant frames reach about
// 6500 samples a byte, Vorbis about 4000, MP3 and PCM far fewer.
constexpr juce::int64 maxSamplesPerByte = 8192;
} // namespace

std::unique_ptr<juce::AudioFormatReader> createGuardedReader (juce::AudioFormat& format, const juce::MemoryBlock& body)
{
    // A body the guard refuses for this format counts as this format's refusal.
    auto stream = guardedStreamFor (format, body);

    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader { format.createReaderFor (stream.get(), false) };

    if (reader == nullptr)
        return nullptr;

    stream.release(); // the reader owns it now

    if (reader->lengthInSamples > (juce::int64) body.getSize() * maxSamplesPerByte)
        return nullptr;

    return reader;
}

std::unique_ptr<juce::AudioFormatReader> decodeFromMemory (const juce::MemoryBlock& body)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();

    for (auto* format : manager)
        if (auto reader = createGuardedReader (*format, body))
            return reader;

    return nullptr;
}
