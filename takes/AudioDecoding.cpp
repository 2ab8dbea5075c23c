#include "takes/AudioDecoding.h"

#include "takes/AudioBodyGuards.h"
#include "takes/Mpg123AudioFormat.h"
#include "takes/OggFlacAudioFormat.h"
#include "takes/PcmWavReader.h"
#include "takes/VorbisChannelOrder.h"
#include "takes/VorbisfileAudioFormat.h"

namespace
{
// No format gets more samples per channel out of a byte: FLAC's constant frames reach about
// 6500 samples a byte, Vorbis about 4000, MP3 and PCM far fewer.
constexpr juce::int64 maxSamplesPerByte = 8192;

// Enough for the header chunks of any ordinary WAV file, in one read.
constexpr size_t wavHeadBytes = 65536;

// The file is read in steps of this size, so that a take costs few system calls.
constexpr int fileReadAheadBytes = 1 << 18;
} // namespace

void registerTakeFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new VorbisfileAudioFormat(), false);
    manager.registerFormat (new OggFlacAudioFormat(), false);
    manager.registerFormat (new Mpg123AudioFormat(), false);
}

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

    if (dynamic_cast<VorbisfileAudioFormat*> (&format) != nullptr)
        return inWaveChannelOrder (std::move (reader));

    return reader;
}

std::unique_ptr<juce::AudioFormatReader> decodeFromMemory (const juce::MemoryBlock& body)
{
    juce::AudioFormatManager manager;
    registerTakeFormats (manager);

    for (auto* format : manager)
        if (auto reader = createGuardedReader (*format, body))
            return reader;

    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> createStreamedWavReader (const juce::File& file, bool& wholeFileNeeded)
{
    wholeFileNeeded = false;
    auto in = std::make_unique<juce::FileInputStream> (file);
    const auto size = in->openedOk() ? in->getTotalLength() : 0;

    if (size <= 0)
        return nullptr;

    juce::MemoryBlock head;
    in->readIntoMemoryBlock (head, (ssize_t) juce::jmin ((juce::int64) wavHeadBytes, size));
    auto plan = planWavBody (head.getData(), head.getSize(), (size_t) size);

    if (plan.verdict != WavBodyPlan::Verdict::accept)
    {
        wholeFileNeeded = plan.verdict == WavBodyPlan::Verdict::needMoreBytes;
        return nullptr;
    }

    auto region = std::make_unique<juce::SubregionStream> (in.release(), (juce::int64) plan.dataOffset,
                                                           (juce::int64) plan.dataBytes, true);
    auto data = std::make_unique<juce::BufferedInputStream> (region.release(), fileReadAheadBytes, true);
    const auto frameBytes = (juce::uint32) plan.channels * plan.bits / 8;

    return std::make_unique<PcmWavReader> (data.release(), (double) plan.sampleRate, plan.channels, plan.bits,
                                           plan.isFloat, (juce::int64) (plan.dataBytes / frameBytes));
}
