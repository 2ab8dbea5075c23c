#include "takes/ExportFlow.h"

#include "flow/FilePlacement.h"
#include "flow/PayloadNumbers.h"
#include "flow/PayloadText.h"
#include "takes/AudioFileWriting.h"
#include "takes/AudioUrl.h"
#include "takes/LibraryFolder.h"
#include "takes/OutputFormat.h"
#include "takes/RenderEdits.h"
#include "takes/TakeLoading.h"
#include "takes/TakeMetadata.h"
#include "takes/TakeNames.h"

#include <map>
#include <mutex>
#include <new>

namespace
{
double numberField (const juce::var& object, const char* key, double fallback)
{
    return payloadNumberField (object, key, fallback);
}

/** One lock per take identifier, so that exports of one take write and replace its file one
    after another. Entries live as long as someone holds or waits for them. */
class TakeLocks
{
public:
    std::shared_ptr<std::mutex> forTake (const juce::String& take)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& entry = locks[take];
        auto shared = entry.lock();

        if (shared == nullptr)
            entry = shared = std::make_shared<std::mutex>();

        // Drop entries nobody uses any more, so the map stays as small as the exports in flight.
        for (auto it = locks.begin(); it != locks.end();)
            it = it->second.expired() ? locks.erase (it) : std::next (it);

        return shared;
    }

private:
    std::mutex lock;
    std::map<juce::String, std::weak_ptr<std::mutex>> locks;
};

TakeLocks& takeLocks()
{
    // Never destroyed: a worker may still hold a lock while static destructors run.
    static auto* instance = new TakeLocks();
    return *instance;
}

bool writeStaged (const juce::File& staged, const ExportRequest& request, const TakeAudio& audio, const StopFlag& stop)
{
    return writeBufferToFile (staged, request.flac, request.bitDepth, audio.sampleRate, audio.buffer, request.tags) &&
           ! stop.isRaised();
}

std::optional<juce::File> writeTake (const ExportRequest& request, const TakeAudio& audio, const StopFlag& stop)
{
    const auto folder = takesFolder();
    const auto extension = outputExtension (request.flac);
    const auto target = childOf (folder, request.take + extension);

    if (! target)
        return std::nullopt;

    const auto takeLock = takeLocks().forTake (request.take);
    const std::lock_guard<std::mutex> guard (*takeLock);
    const StagingFolder staging (folder);

    if (! staging.isValid())
        return std::nullopt;

    const auto staged = staging.fileWithExtension (extension);

    // The old take is replaced only by a complete new one, so a failed export keeps it.
    if (! writeStaged (staged, request, audio, stop) || ! replaceWith (staged, *target))
        return std::nullopt;

    return target;
}

std::optional<juce::File> writeLibraryFile (const ExportRequest& request, const TakeAudio& audio, const StopFlag& stop)
{
    const auto folder = libraryFolder();
    const auto extension = outputExtension (request.flac);
    const StagingFolder staging (folder);

    if (! staging.isValid())
        return std::nullopt;

    const auto staged = staging.fileWithExtension (extension);

    if (! writeStaged (staged, request, audio, stop))
        return std::nullopt;

    return placeUnderFreeName (staged, folder, request.stem, extension);
}
} // namespace

std::optional<ExportRequest> parseExportRequest (const juce::var& payload)
{
    ExportRequest request;
    request.id = payload.getProperty ("id", "").toString();

    if (request.id.isEmpty())
        return std::nullopt;

    request.url = payload.getProperty ("url", "").toString();
    request.path = payload.getProperty ("path", "").toString();

    const auto filename = payloadText (payload, "filename");
    request.stem = fileNameStem (filename.isNotEmpty() ? filename : request.id);

    // A missing or non-object "edits" reads as defaults: getProperty on it gives the fallback.
    const auto edits = payload.getProperty ("edits", juce::var());
    request.edits.start = numberField (edits, "start", 0.0);
    request.edits.end = numberField (edits, "end", 0.0);
    request.edits.reverse = payloadFlag (edits.getProperty ("reverse", false));
    request.edits.fadeIn = juce::jmax (0.0, numberField (edits, "fadeIn", 0.0));
    request.edits.fadeOut = juce::jmax (0.0, numberField (edits, "fadeOut", 0.0));
    request.edits.mono = payloadFlag (payload.getProperty ("mono", false));

    request.tags = metadataFromPayload (payload);

    if (const auto* mix = payload.getProperty ("mix", juce::var()).getArray())
        for (const auto& element : *mix)
            if (const auto address = element.getProperty ("url", "").toString(); isAllowedAudioUrl (address))
                request.mix.add (address);

    request.flac = isFlacFormat (payload.getProperty ("format", "wav").toString());
    request.bitDepth = outputBitDepth (payloadInteger (payload.getProperty ("bitDepth", 24), 24));

    // Written so that NaN falls to the lower limit too: no request yields an undefined rate.
    const auto rate = numberField (payload, "rate", 1.0);
    request.edits.rate = rate > 4.0 ? 4.0 : (rate >= 0.25 ? rate : 0.25);
    const auto gain = numberField (payload, "gain", 1.0);
    request.edits.gain = (float) (gain > 2.0 ? 2.0 : (gain >= 0.0 ? gain : 0.0));

    request.take = takeIdentifier (payloadText (payload, "take"));
    return request;
}

ExportOutcome runExport (const ExportRequest& request, const StopFlag& stop)
try
{
    FetchOptions fetchOptions;
    fetchOptions.stop = stop;

    // A take whose render would outgrow the sample cap (a long mono take slowed to a quarter)
    // fails before its samples are decoded, let alone resampled.
    const auto renderFits = [&request] (juce::int64 frames, int channels, double sampleRate)
    { return renderedSamples (frames, channels, sampleRate, request.edits) <= maxTakeSamples; };

    auto audio = loadTakeAudio (request.path, request.url, request.mix, fetchOptions, renderFits);

    if (stop.isRaised())
        return { {}, true };

    if (! audio)
        return {};

    const auto rendered = renderEdits (*audio, request.edits, stop);

    if (stop.isRaised())
        return { {}, true };

    if (! rendered)
        return {};

    libraryFolder().createDirectory();
    const auto written =
        request.take.isNotEmpty() ? writeTake (request, *audio, stop) : writeLibraryFile (request, *audio, stop);

    if (! written && stop.isRaised())
        return { {}, true };

    return { written ? written->getFullPathName() : juce::String(), false };
}
catch (const std::bad_alloc&)
{
    // Whatever else ran out of memory (a decoder's tables, a name): still a reply, as failed.
    return { {}, stop.isRaised() };
}

FlowReply exportReply (const ExportRequest& request, const ExportOutcome& outcome)
{
    const auto written = outcome.path.isNotEmpty();

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("id", request.id);
    payload->setProperty ("take", request.take);
    payload->setProperty ("path", outcome.path);

    return { ! written ? "audio-export-failed" : (request.take.isNotEmpty() ? "take-ready" : "audio-exported"),
             juce::var (payload) };
}
