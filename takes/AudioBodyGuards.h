#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/* JUCE 7.0.5's WAV and AIFF readers trust what a header says: 65535 channels overrun the
   reader's channel table, a huge bytes-per-frame makes reading loop forever, and metadata chunks
   are allocated at their claimed size. So a fetched body never reaches them as it came: each function
   below checks the parts the reader will use and rebuilds a minimal, well-formed stream from them,
   or refuses. Every stream reads `body` in place, so `body` must outlive it. Any thread. */

/** The stream `format`'s reader should see, or nullptr when this format must refuse the body. */
std::unique_ptr<juce::InputStream> guardedStreamFor (const juce::AudioFormat& format, const juce::MemoryBlock& body);

/** RIFF or RF64 WAVE: one checked "fmt " chunk and the "data" chunk cut to what the body holds. */
std::unique_ptr<juce::InputStream> cleanWavBody (const juce::MemoryBlock& body);

/** What the WAV guard makes of a body's first `available` of `size` bytes: refuse it, accept
    it with this header fronting `dataBytes` bytes from `dataOffset`, or look at the whole body
    (the parts it checks lie past `available`). Given the whole body it never asks for more, and
    its verdict never depends on bytes it did not ask for. */
struct WavBodyPlan
{
    enum class Verdict
    {
        refuse,
        accept,
        needMoreBytes
    };

    Verdict verdict = Verdict::refuse;
    juce::MemoryBlock header;
    size_t dataOffset = 0;
    juce::uint32 dataBytes = 0;

    // What the header says, for a reader that reads the data without it.
    juce::uint32 sampleRate = 0;
    juce::uint16 channels = 0, bits = 0;
    bool isFloat = false;
};

WavBodyPlan planWavBody (const void* bytes, size_t available, size_t size);

/** AIFF or AIFC: one checked "COMM" chunk and the sound data cut to what the body holds. */
std::unique_ptr<juce::InputStream> cleanAiffBody (const juce::MemoryBlock& body);

/** Upper bounds that every real take is far below; beyond them the readers misbehave. */
namespace AudioBodyLimits
{
constexpr unsigned int maxChannels = 64;
constexpr int maxSampleRate = 1000000;
} // namespace AudioBodyLimits
