#include "takes/AudioFileWriting.h"

#include "takes/TaggedFlacAudioFormat.h"

namespace
{
constexpr size_t writeBufferSize = 32768;
constexpr int firstQualityOption = 0;

// The framework's writers keep channel pointers in fixed tables (128 entries when copying
// from a reader, with a null terminator) and divide a scratch block by the channel count,
// so counts outside this range would overrun the stack or never finish.
constexpr int maxChannels = 127;

/** Opens the target and hands the stream to a writer of the format, or gives nothing. */
std::unique_ptr<juce::AudioFormatWriter> createFileWriter (juce::AudioFormat& format, const juce::File& target,
                                                           double sampleRate, int numChannels, int bitDepth,
                                                           const juce::StringPairArray& tags)
{
    if (numChannels < 1 || numChannels > maxChannels)
        return {};

    auto stream = std::make_unique<juce::FileOutputStream> (target, writeBufferSize);

    if (stream->failedToOpen() || stream->getStatus().failed())
        return {};

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), sampleRate, (unsigned int) numChannels, bitDepth, tags, firstQualityOption));

    if (writer != nullptr)
        stream.release(); // now owned by the writer

    return writer;
}
} // namespace

bool writeBufferToFile (const juce::File& target, bool flac, int bitDepth, double sampleRate,
                        const juce::AudioBuffer<float>& buffer, const juce::StringPairArray& tags)
{
    std::unique_ptr<juce::AudioFormat> format;

    if (flac)
        format = std::make_unique<TaggedFlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto writer = createFileWriter (*format, target, sampleRate, buffer.getNumChannels(), bitDepth, tags);

    if (writer == nullptr)
        return false;

    // Deleting the writer at the end of scope flushes and closes the file.
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool writeReaderToWavFile (const juce::File& target, juce::AudioFormatReader& reader, const juce::StringPairArray& tags)
{
    juce::WavAudioFormat format;
    auto writer = createFileWriter (format, target, reader.sampleRate, (int) reader.numChannels, 24, tags);

    return writer != nullptr && writer->writeFromAudioReader (reader, 0, -1);
}

bool writeRawBytes (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // The framework's replace asserts when its temporary file could not be made; a missing
    // folder is an ordinary failure here.
    if (! target.getParentDirectory().isDirectory())
        return false;

    return target.replaceWithData (bytes.getData(), bytes.getSize());
}
