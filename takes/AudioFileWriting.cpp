#include "takes/AudioFileWriting.h"

#include "takes/TaggedFlacAudioFormat.h"
#include "takes/VorbisChannelOrder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace
{
constexpr size_t writeBufferSize = 32768;
constexpr int firstQualityOption = 0;

// Samples converted per call of the writer: few enough to stay in the cache, and enough that
// a block's bytes outgrow the stream's buffer and go out in one system call, not 32 KB ones.
// (A larger stream buffer would leave the last write's failure to the writer's destructor,
// which cannot report it.) Never fewer than 4096 frames.
constexpr int blockSamples = 1 << 16;

int framesPerBlock (int numChannels) { return juce::jmax (4096, blockSamples / juce::jmax (1, numChannels)); }

// The framework's writers keep channel pointers in fixed tables (128 entries when copying
// from a reader, with a null terminator) and divide a scratch block by the channel count,
// so counts outside this range would overrun the stack or never finish.
constexpr int maxChannels = 127;

/** The file stream a writer owns, with its own buffer, reporting into a flag that outlives it
    whether every write, seek and the final flush reached the file. The framework's file stream
    drops short writes of its buffer (a disk that fills up), and the writers write their last
    samples and final header from their destructors, which cannot report a failure. */
class CheckedFileStream : public juce::OutputStream
{
public:
    /** `fileToUse` is unbuffered (buffer size 0), so each of its writes says whether it all went. */
    CheckedFileStream (std::unique_ptr<juce::FileOutputStream> fileToUse, std::shared_ptr<bool> allWrittenFlag)
        : file (std::move (fileToUse)),
          allWritten (std::move (allWrittenFlag)),
          buffer (writeBufferSize)
    {
    }

    ~CheckedFileStream() override { flush(); }

    void flush() override
    {
        writeBuffered();
        file->flush();
        note (file->getStatus().wasOk());
    }

    bool setPosition (juce::int64 position) override
    {
        writeBuffered();
        return note (file->setPosition (position));
    }

    juce::int64 getPosition() override { return file->getPosition() + (juce::int64) used; }

    bool write (const void* data, size_t numBytes) override
    {
        if (used + numBytes > buffer.size())
        {
            if (! writeBuffered())
                return false;

            if (numBytes >= buffer.size())
                return note (file->write (data, numBytes));
        }

        std::copy_n (static_cast<const char*> (data), numBytes, buffer.data() + used);
        used += numBytes;
        return true;
    }

private:
    bool writeBuffered()
    {
        const auto count = std::exchange (used, size_t (0));
        return count == 0 || note (file->write (buffer.data(), count));
    }

    bool note (bool ok)
    {
        *allWritten = *allWritten && ok;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> file;
    std::shared_ptr<bool> allWritten;
    std::vector<char> buffer;
    size_t used = 0;
};

/** A writer for the target, and whether everything it wrote reached the file: read it once the
    writer has been deleted. */
struct FileWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<bool> allWritten = std::make_shared<bool> (true);

    /** Deletes the writer, which writes its last bytes and header, and tells whether all of it
        was written. */
    bool finish()
    {
        writer.reset();
        return *allWritten;
    }
};

/** Opens the target and hands the stream to a writer of the format; no writer on failure. */
FileWriter createFileWriter (juce::AudioFormat& format, const juce::File& target, double sampleRate, int numChannels,
                             int bitDepth, const juce::StringPairArray& tags)
{
    FileWriter result;

    if (numChannels < 1 || numChannels > maxChannels)
        return result;

    auto file = std::make_unique<juce::FileOutputStream> (target, 0);

    if (file->failedToOpen() || file->getStatus().failed())
        return result;

    // The stream opens an existing file at its end; a take is written from its first byte.
    if (! file->setPosition (0) || file->truncate().failed())
        return result;

    auto stream = std::make_unique<CheckedFileStream> (std::move (file), result.allWritten);

    // WAV's channel mask names the speakers of the default order for every count (FLAC has no
    // mask: its order is that default).
    auto* wav = dynamic_cast<juce::WavAudioFormat*> (&format);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav != nullptr ? wav->createWriterFor (stream.get(), sampleRate, waveChannelLayout (numChannels), bitDepth,
                                               tags, firstQualityOption)
                       : format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitDepth, tags,
                                                 firstQualityOption));

    if (writer != nullptr)
        stream.release(); // now owned by the writer

    result.writer = std::move (writer);
    return result;
}

/** Float samples to the writers' integer form: the nearest step of `bitDepth` bits (a float
    that came from such a step is that step again), clipped to full scale, left-justified in
    32 bits. The framework's conversion scales by 2^31 - 1 and so drops some steps by one.
    Clipping before rounding gives the same step as after. Rounding half away from zero is
    adding a signed half and truncating: the sum is exact, as a float's 24 bits scaled to at most
    2^23 and a half fit in a double, except for values so small that it cannot reach a whole
    step either way. The loop has no calls or branches, so that it runs in vector registers. */
void floatsToSteps (const float* source, int* destination, int numSamples, int bitDepth)
{
    const auto steps = (double) (1 << (bitDepth - 1));
    const auto top = steps - 1.0;
    const auto shift = 32 - bitDepth;

    for (int i = 0; i < numSamples; ++i)
    {
        auto value = (double) source[i] * steps;
        value = std::isnan (value) ? 0.0 : value; // NaN is silence
        value = std::min (std::max (value, -steps), top);
        const auto rounded = (juce::int32) (value + (value < 0.0 ? -0.5 : 0.5));
        destination[i] = (int) ((juce::uint32) rounded << shift);
    }
}

/** Converts and writes the channels block by block. */
class StepWriter
{
public:
    StepWriter (juce::AudioFormatWriter& writerToUse, int numChannels, int bitDepthToUse)
        : writer (writerToUse),
          bitDepth (bitDepthToUse),
          blockFrames (framesPerBlock (numChannels)),
          storage ((size_t) numChannels * (size_t) blockFrames),
          channels ((size_t) numChannels + 1, nullptr)
    {
        for (size_t channel = 0; channel < (size_t) numChannels; ++channel)
            channels[channel] = storage.data() + channel * (size_t) blockFrames;
    }

    /** `source[c]` points at `numFrames` (at most blockFrames) samples of channel c. */
    bool write (const float* const* source, int numFrames)
    {
        for (size_t channel = 0; channel + 1 < channels.size(); ++channel)
            floatsToSteps (source[channel], channels[channel], numFrames, bitDepth);

        return writer.write (const_cast<const int**> (channels.data()), numFrames);
    }

    /** The most frames one write takes. */
    int getBlockFrames() const { return blockFrames; }

private:
    juce::AudioFormatWriter& writer;
    const int bitDepth;
    const int blockFrames;
    std::vector<int> storage;
    std::vector<int*> channels; // null-terminated, as the writers expect
};
} // namespace

bool writeBufferToFile (const juce::File& target, bool flac, int bitDepth, double sampleRate,
                        const juce::AudioBuffer<float>& buffer, const juce::StringPairArray& tags)
try
{
    std::unique_ptr<juce::AudioFormat> format;

    if (flac)
        format = std::make_unique<TaggedFlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    // Integer depths only: the steps are computed in 32 bits.
    if (bitDepth < 8 || bitDepth > 24)
        return false;

    // A FLAC file says its rate; libFLAC 1.4 (Debian 12) refuses none, 1.5 (Debian 13) writes one
    // that players cannot play. Refused here with either.
    if (flac && ! (sampleRate > 0.0))
        return false;

    const auto numChannels = buffer.getNumChannels();
    auto output = createFileWriter (*format, target, sampleRate, numChannels, bitDepth, tags);

    if (output.writer == nullptr)
        return false;

    StepWriter steps (*output.writer, numChannels, bitDepth);
    std::vector<const float*> source ((size_t) numChannels);

    const auto blockFrames = steps.getBlockFrames();

    // 64-bit: a block start past the last block of a buffer near int's limit must not wrap and
    // point before the buffer.
    const auto length = (juce::int64) buffer.getNumSamples();

    for (juce::int64 start = 0; start < length; start += blockFrames)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            source[(size_t) channel] = buffer.getReadPointer (channel, (int) start);

        if (! steps.write (source.data(), (int) juce::jmin ((juce::int64) blockFrames, length - start)))
            return false;
    }

    return output.finish();
}
catch (const std::bad_alloc&)
{
    return false; // the step writer's block, or a writer's own buffers
}

bool writeReaderToWavFile (const juce::File& target, juce::AudioFormatReader& reader, const juce::StringPairArray& tags)
try
{
    constexpr int bitDepth = 24;
    juce::WavAudioFormat format;
    const auto numChannels = (int) reader.numChannels;
    auto output = createFileWriter (format, target, reader.sampleRate, numChannels, bitDepth, tags);

    if (output.writer == nullptr)
        return false;

    // Integer readers give left-justified samples the writer takes as they are.
    if (! reader.usesFloatingPointData)
        return output.writer->writeFromAudioReader (reader, 0, -1) && output.finish();

    // Float readers are converted to the nearest step, as buffers are.
    StepWriter steps (*output.writer, numChannels, bitDepth);
    const auto blockFrames = steps.getBlockFrames();
    juce::AudioBuffer<float> block (numChannels, blockFrames);

    for (juce::int64 start = 0; start < reader.lengthInSamples; start += blockFrames)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockFrames, reader.lengthInSamples - start);

        if (! reader.read (reinterpret_cast<int* const*> (block.getArrayOfWritePointers()), numChannels, start, count,
                           false) ||
            ! steps.write (block.getArrayOfReadPointers(), count))
            return false;
    }

    return output.finish();
}
catch (const std::bad_alloc&)
{
    return false;
}

bool writeRawBytes (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // Not File::replaceWithData: it ignores a failed write and still puts the short file in place.
    if (! target.getParentDirectory().isDirectory())
        return false;

    juce::FileOutputStream stream (target);

    if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
        return false;

    const auto written = stream.write (bytes.getData(), bytes.getSize());
    stream.flush();
    return written && stream.getStatus().wasOk();
}
