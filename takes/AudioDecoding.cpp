#include "takes/AudioDecoding.h"

#include "takes/AudioBodyGuards.h"

std::unique_ptr<juce::AudioFormatReader> decodeFromMemory (const juce::MemoryBlock& body)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();

    for (auto* format : manager)
    {
        // Each format sees the body or a cleaned rebuild of it; a body its guard refuses counts
        // as that format's refusal.
        auto stream = guardedStreamFor (*format, body);

        if (stream == nullptr)
            continue;

        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns it now
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return nullptr;
}
