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
// About 93 minutes of stereo at 48 kHz; a header claiming more is not a take.
constexpr juce::int64 maxTotalSamples = juce::int64 (1) << 29;

std::optional<TakeAudio> fetchAndDecode (const juce::String& address, const FetchOptions& fetchOptions)
{
    juce::MemoryBlock body;

    if (! fetchToMemory (address, body, fetchOptions) || body.isEmpty())
        return std::nullopt;

    if (auto reader = decodeFromMemory (body))
        return readWholeReader (*reader);

    return std::nullopt;
}

std::optional<TakeAudio> loadMix (const juce::StringArray& addresses, const FetchOptions& fetchOptions)
{
    TakeMixer mixer;

    // The request has already kept only allowed addresses; checking again costs nothing.
    for (const auto& address : addresses)
        if (isAllowedAudioUrl (address))
            if (const auto source = fetchAndDecode (address, fetchOptions))
                mixer.add (*source);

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
std::optional<TakeAudio> loadLocalFile (const juce::File& file)
{
    juce::AudioFormatManager manager;
    registerTakeFormats (manager);
    juce::MemoryBlock contents;

    for (auto* format : manager)
    {
        if (! format->canHandleFile (file))
            continue;

        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        {
            bool wholeFileNeeded = false;

            if (auto reader = createStreamedWavReader (file, wholeFileNeeded))
                return readWholeReader (*reader);

            if (! wholeFileNeeded)
                continue;
        }

        if (contents.isEmpty() && (! file.loadFileAsData (contents) || contents.isEmpty()))
            return std::nullopt;

        if (auto reader = createGuardedReader (*format, contents))
            return readWholeReader (*reader);
    }

    return std::nullopt;
}
} // namespace

std::optional<TakeAudio> readWholeReader (juce::AudioFormatReader& reader)
{
    const auto length = reader.lengthInSamples;
    const auto channels = (juce::int64) reader.numChannels;

    if (length < 1 || channels < 1 || channels > AudioBodyLimits::maxChannels || reader.sampleRate <= 0 ||
        length > std::numeric_limits<int>::max() || length * channels > maxTotalSamples)
        return std::nullopt;

    TakeAudio audio;
    audio.sampleRate = reader.sampleRate;

    try
    {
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

        for (int start = 0; start < (int) length; start += blockSamples)
            reader.read (&audio.buffer, start, juce::jmin (blockSamples, (int) length - start), start, true, true);
    }

    return audio;
}

std::optional<TakeAudio> loadTakeAudio (const juce::String& localPath, const juce::String& address,
                                        const juce::StringArray& mixAddresses, const FetchOptions& fetchOptions)
{
    if (! mixAddresses.isEmpty())
        return loadMix (mixAddresses, fetchOptions);

    if (const auto file = usableLocalFile (localPath))
        return loadLocalFile (*file);

    if (! isAllowedAudioUrl (address))
        return std::nullopt;

    return fetchAndDecode (address, fetchOptions);
}
