#include "takes/TakeLoading.h"

#include "takes/AudioBodyGuards.h"
#include "takes/AudioDecoding.h"
#include "takes/AudioUrl.h"
#include "takes/BufferPrefaulting.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeMixing.h"

#include <limits>
#include <new>
#include <sys/stat.h>

namespace
{
std::optional<TakeAudio> fetchAndDecode (const juce::String& address, const FetchOptions& fetchOptions,
                                         const TakeSizeCheck& fits)
{
    juce::MemoryBlock body;
    // The body is paid for until it has been decoded, as it is freed here.
    MemoryBudget::Claim bodyClaim (MemoryBudget::process());
    auto options = fetchOptions;
    options.bodyClaim = &bodyClaim;

    if (! fetchToMemory (address, body, options) || body.isEmpty())
        return std::nullopt;

    if (auto reader = decodeFromMemory (body))
        return readWholeReader (*reader, fits, fetchOptions.stop);

    return std::nullopt;
}

std::optional<TakeAudio> loadMix (const juce::StringArray& addresses, const FetchOptions& fetchOptions,
                                  const TakeSizeCheck& fits)
{
    TakeMixer mixer;
    juce::int64 frames = 0;
    int channels = 0;
    bool outgrown = false;

    // Each source, and the mix it would grow to, must fit; a mix that would not fails as a whole
    // rather than leave out the source that was too much.
    const TakeSizeCheck fitsInMix = [&] (juce::int64 sourceFrames, int sourceChannels, double sampleRate)
    {
        const auto mixFrames = juce::jmax (frames, sourceFrames);
        const auto mixChannels = juce::jmax (channels, sourceChannels);
        outgrown = mixFrames * mixChannels > maxTakeSamples || (fits && ! fits (mixFrames, mixChannels, sampleRate));
        return ! outgrown;
    };

    // The request has already kept only allowed addresses; checking again costs nothing.
    for (const auto& address : addresses)
    {
        if (! isAllowedAudioUrl (address))
            continue;

        if (const auto source = fetchAndDecode (address, fetchOptions, fitsInMix))
        {
            if (mixer.add (*source, fetchOptions.stop))
            {
                frames = juce::jmax (frames, (juce::int64) source->buffer.getNumSamples());
                channels = juce::jmax (channels, source->buffer.getNumChannels());
            }
        }

        if (outgrown)
            return std::nullopt;
    }

    return mixer.finish();
}

/** Only a regular file (or a link to one) is a take: opening a FIFO waits for a writer that
    never comes, and a device has no end. */
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** The file a local path names when it may be used: absolute, an existing file, inside the
    library folder. Anything else is ignored silently. */
std::optional<juce::File> usableLocalFile (const juce::String& localPath)
{
    if (localPath.isEmpty() || ! juce::File::isAbsolutePath (localPath))
        return std::nullopt;

    const juce::File file (localPath);

    if (! isRegularFile (file) || ! file.isAChildOf (libraryFolder()))
        return std::nullopt;

    return file;
}

/** Formats are chosen by the file's extension, as for any file the user keeps; the bytes still
    pass the same guards as a fetched body, since the file may have come from anywhere. A WAV
    file is read as it decodes when its head is enough for the guard; anything else is decoded
    from a copy of the whole file. */
std::optional<TakeAudio> loadLocalFile (const juce::File& file, const TakeSizeCheck& fits, const StopFlag& stop)
{
    juce::AudioFormatManager manager;
    registerTakeFormats (manager);
    MemoryBudget::Claim contentsClaim (MemoryBudget::process());
    juce::MemoryBlock contents;

    for (auto* format : manager)
    {
        if (! format->canHandleFile (file))
            continue;

        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        {
            bool wholeFileNeeded = false;

            if (auto reader = createStreamedWavReader (file, wholeFileNeeded))
                return readWholeReader (*reader, fits, stop);

            if (! wholeFileNeeded)
                continue;
        }

        if (contents.isEmpty())
        {
            // The copy is paid for like a fetched body, for as long as it is decoded.
            if (! contentsClaim.resize (file.getSize(), stop))
                return std::nullopt;

            try
            {
                if (! file.loadFileAsData (contents) || contents.isEmpty())
                    return std::nullopt;
            }
            catch (const std::bad_alloc&)
            {
                return std::nullopt;
            }
        }

        if (auto reader = createGuardedReader (*format, contents))
            return readWholeReader (*reader, fits, stop);
    }

    return std::nullopt;
}
} // namespace

std::optional<TakeAudio> readWholeReader (juce::AudioFormatReader& reader, const TakeSizeCheck& fits,
                                          const StopFlag& stop)
{
    const auto length = reader.lengthInSamples;
    const auto channels = (juce::int64) reader.numChannels;

    // A header claiming more than maxTakeSamples is not a take.
    if (length < 1 || channels < 1 || channels > AudioBodyLimits::maxChannels || reader.sampleRate <= 0 ||
        length > std::numeric_limits<int>::max() || length * channels > maxTakeSamples ||
        (fits && ! fits (length, (int) channels, reader.sampleRate)))
        return std::nullopt;

    TakeAudio audio;
    audio.sampleRate = reader.sampleRate;

    try
    {
        if (! claimSamples (audio, length * channels, stop))
            return std::nullopt;

        audio.buffer.setSize ((int) channels, (int) length, false, false, false);
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }

    // In blocks, so that the reader's integer samples are turned into floats while they are
    // still in the cache rather than in a second pass over the whole take.
    constexpr int blockSamples = 32768;

    {
        // Pages faulted in ahead of the reader, on another thread; finished before the buffer moves.
        const BufferPrefaulting prefaulting (audio.buffer, 8 * blockSamples);

        for (juce::int64 start = 0; start < length; start += blockSamples)
            reader.read (&audio.buffer, (int) start, (int) juce::jmin ((juce::int64) blockSamples, length - start),
                         start, true, true);
    }

    return audio;
}

std::optional<TakeAudio> loadTakeAudio (const juce::String& localPath, const juce::String& address,
                                        const juce::StringArray& mixAddresses, const FetchOptions& fetchOptions,
                                        const TakeSizeCheck& fits)
{
    if (! mixAddresses.isEmpty())
        return loadMix (mixAddresses, fetchOptions, fits);

    if (const auto file = usableLocalFile (localPath))
        return loadLocalFile (*file, fits, fetchOptions.stop);

    if (! isAllowedAudioUrl (address))
        return std::nullopt;

    return fetchAndDecode (address, fetchOptions, fits);
}
