/*
 * Carries a save request from the page's payload to its reply. parseSaveRequest checks and names
 * it, runSave fetches the body into memory and tries a tagged WAV first and the raw bytes second,
 * and saveReply turns the outcome into a message. Both attempts go through writeAndPlace, so a
 * file gets its final name only after its writer has reported success.
 */
#include "takes/SaveFlow.h"

#include "flow/FilePlacement.h"
#include "flow/PayloadText.h"
#include "takes/AudioDecoding.h"
#include "takes/AudioFetching.h"
#include "takes/AudioFileWriting.h"
#include "takes/AudioUrl.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeMetadata.h"
#include "takes/TakeNames.h"

#include <functional>
#include <new>

namespace
{
/** Bytes that could not be turned into a WAV keep the extension the address suggests. */
juce::String rawExtension (const juce::String& url) { return url.containsIgnoreCase (".wav") ? ".wav" : ".mp3"; }

// Gives nothing when staging is invalid or `write` returns false. The staging object must live
// until the move, because the staged file lies in it.
std::optional<juce::File> writeAndPlace (const juce::File& folder, const juce::String& stem,
                                         const juce::String& extension,
                                         const std::function<bool (const juce::File&)>& write)
{
    const StagingFolder staging (folder);

    if (! staging.isValid())
        return std::nullopt;

    const auto staged = staging.fileWithExtension (extension);

    if (! write (staged))
        return std::nullopt;

    return placeUnderFreeName (staged, folder, stem, extension);
}
} // namespace

std::optional<SaveRequest> parseSaveRequest (const juce::var& payload)
{
    const auto id = payload.getProperty ("id", "").toString();
    const auto url = payload.getProperty ("url", "").toString();
    const auto filename = payloadText (payload, "filename");
    const auto& tagFields = payload;

    if (id.isEmpty() || ! isAllowedAudioUrl (url))
        return std::nullopt;

    return SaveRequest { id, url, fileNameStem (filename.isNotEmpty() ? filename : id),
                         metadataFromPayload (tagFields) };
}

// The handler covers the whole body, and the locals, the fetched bytes included, are already
// destroyed when it runs; only the parameters can be used there.
SaveOutcome runSave (const SaveRequest& request, const StopFlag& stop)
try
{
    const auto folder = libraryFolder();
    folder.createDirectory();

    FetchOptions fetchOptions;
    fetchOptions.stop = stop;
    // Bytes that do not decode are kept as they came, so an error page must not count as a take.
    fetchOptions.successStatusOnly = true;
    // The body is held through the whole save (the raw fallback writes it), and paid for as long.
    MemoryBudget::Claim bodyClaim (MemoryBudget::process());
    fetchOptions.bodyClaim = &bodyClaim;
    // Declared after its claim, so the bytes are freed before the claim on them ends.
    juce::MemoryBlock body;
    const auto fetched = fetchToMemory (request.url, body, fetchOptions);

    // Tested before the fetch result, so that a fetch cut short by the stop is not answered as a
    // failed save.
    if (stop.isRaised())
        return { {}, true };

    if (! fetched || body.isEmpty())
        return {};

    std::optional<juce::File> placed;

    // A stop raised during the write makes the callback return false, so even a finished WAV is
    // not placed.
    if (auto reader = decodeFromMemory (body))
        placed = writeAndPlace (folder, request.stem, ".wav",
                                [&] (const juce::File& staged)
                                { return writeReaderToWavFile (staged, *reader, request.tags) && ! stop.isRaised(); });

    // Without this test, a WAV given up because of the stop would fall through to the raw copy.
    if (stop.isRaised())
        return { {}, true };

    if (! placed)
        placed = writeAndPlace (folder, request.stem, rawExtension (request.url),
                                [&] (const juce::File& staged) { return writeRawBytes (staged, body); });

    return { placed ? placed->getFullPathName() : juce::String(), false };
}
catch (const std::bad_alloc&)
{
    return { {}, stop.isRaised() };
}

// Does not look at `stopped`: such an outcome has an empty path and would read as a failure, so
// the caller must filter it out first.
FlowReply saveReply (const juce::String& id, const SaveOutcome& outcome)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("id", id);
    payload->setProperty ("path", outcome.path);
    return { outcome.path.isNotEmpty() ? "audio-saved" : "audio-save-failed", juce::var (payload) };
}
