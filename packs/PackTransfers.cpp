/*
 * Receives sound packs from the page in numbered chunks and has each one placed where the user
 * chooses. A begin creates a record with a temporary file and queues a save dialog, and chunks are
 * written while the dialog waits or is open. The end message and the dialog's answer may come in
 * either order; whichever is second starts the worker that places the file. Steps find the record
 * by its id, and its removal is posted to run later.
 */
#include "packs/PackTransfers.h"

#include "flow/FilePlacement.h"
#include "flow/LeftoversSweep.h"
#include "flow/PayloadNumbers.h"
#include "flow/PayloadText.h"
#include "packs/PackFinishing.h"
#include "packs/PackFolderMemory.h"
#include "packs/PackRules.h"

#include <cerrno>
#include <cstring>

namespace
{
juce::String idOf (const juce::var& payload) { return payload.getProperty ("id", "").toString(); }

/** Creates the temporary file under the first free name of the framework's numbering. A name
    taken by anything, a dangling symbolic link included, counts as taken.
*/
std::unique_ptr<PackFileStream> createTemporaryFile (const juce::File& folder, const juce::String& id,
                                                     juce::File& chosen)
{
    constexpr int maxAttempts = 1000;
    LeftoversSweep::sweepOnce (folder);

    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        chosen = folder.getChildFile (PackRules::temporaryFileName (id, attempt));

        if (auto stream = PackFileStream::createExclusively (chosen))
            return stream;

        // Another number helps only when the name is taken; a different error would come back for
        // the next name too. The test relies on errno from the open that just failed, so no other
        // system call may come between.
        if (errno != EEXIST)
            break;
    }

    return nullptr;
}
} // namespace

PackTransfers::PackTransfers (Environment environment)
    : env (std::move (environment))
{
}

PackTransfers::~PackTransfers() { discardAll(); }

void PackTransfers::discardAll()
{
    for (auto& [id, transfer] : packTransfers)
    {
        transfer->stream.reset();

        // A finishing worker is still reading its temporary file and deletes it itself.
        if (! transfer->finishing)
            transfer->tempFile.deleteFile();
    }
}

PackTransfer* PackTransfers::findRecord (const juce::String& id)
{
    const auto found = packTransfers.find (id);
    return found != packTransfers.end() ? found->second.get() : nullptr;
}

const PackTransfer* PackTransfers::find (const juce::String& id) const
{
    const auto found = packTransfers.find (id);
    return found != packTransfers.end() ? found->second.get() : nullptr;
}

// Builds one of two shapes: an ack carries the id and seq, any other type the id, ok, path and
// perhaps an error. Arguments that the chosen shape doesn't use are ignored, so callers fill them
// with placeholders.
void PackTransfers::sendPackMessage (const juce::String& type, const juce::String& id, int seq, bool ok,
                                     const juce::String& path, const juce::String& error)
{
    // The juce::var made below takes a counted reference, which frees the object in the end.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("id", id);

    if (type == "save-pack-ack")
    {
        payload->setProperty ("seq", seq);
    }
    else
    {
        payload->setProperty ("ok", ok);
        payload->setProperty ("path", path);

        // When the user cancels the dialog, the page gets ok false without this property.
        if (error.isNotEmpty())
            payload->setProperty ("error", error);
    }

    env.services.send ({ type, juce::var (payload) });
}

void PackTransfers::sendDone (const juce::String& id, bool ok, const juce::String& path, const juce::String& error)
{
    sendPackMessage ("save-pack-done", id, 0, ok, path, error);
}

void PackTransfers::packBegin (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto id = idOf (payload);
    // A missing size becomes 0, which the size rule refuses.
    const auto size = payloadInteger<juce::int64> (payload.getProperty ("size", 0), 0);

    if (! PackRules::isValidId (id) || ! PackRules::isValidSize (size))
    {
        sendDone (id, false, {}, "bad request");
        return;
    }

    const auto now = env.services.now();
    sweepStale (now);

    // This also refuses an id whose aborted record is still waiting for its dialog to close.
    if (packTransfers.count (id) != 0)
    {
        sendDone (id, false, {}, "busy");
        return;
    }

    auto transfer = std::make_unique<PackTransfer>();
    transfer->size = size;
    transfer->lastActivity = now;
    transfer->serial = nextSerial++;
    transfer->stream = createTemporaryFile (env.temporaryFolder(), id, transfer->tempFile);

    if (transfer->stream == nullptr)
    {
        sendDone (id, false, {}, "cannot write a temporary file");
        return;
    }

    const auto suggested = PackRules::suggestedFileName (payloadText (payload, "filename"));
    waitingDialogs.push_back ({ id, transfer->serial, suggested });
    // The record must be in the map before dialogs are launched, because the launch looks it up by
    // id.
    packTransfers[id] = std::move (transfer);
    launchWaitingDialogs();

    // Seq -1 acknowledges the begin itself; the first chunk has seq 0.
    sendPackMessage ("save-pack-ack", id, -1, false, {}, {});
}

void PackTransfers::launchWaitingDialogs()
{
    while (openDialogs.size() < (size_t) maxOpenDialogs && ! waitingDialogs.empty())
    {
        // A copy, because pop_front() destroys the entry.
        const auto next = waitingDialogs.front();
        waitingDialogs.pop_front();
        auto* transfer = findRecord (next.id);

        // Aborted, dropped or decided while it waited: no dialog any more.
        if (transfer == nullptr || transfer->serial != next.serial || transfer->aborted || transfer->destinationDecided)
            continue;

        // The start folder is read now, so it is the one the previous dialog chose.
        const auto start = PackFolderMemory::startFolder (env.lastPackFolderFile(), env.libraryFolder());
        transfer->chooser = std::make_unique<juce::FileChooser> (
            PackRules::dialogTitle,
            // The dialog opens in the start folder whatever the name says ("~x.zip" is no home folder).
            childOf (start, next.suggestedName).value_or (start.getChildFile ("Ruvo pack.zip")),
            PackRules::dialogWildcard);
        // Entered before the launch, so that dialogReturned() finds the serial however early the
        // answer comes.
        openDialogs.insert (next.serial);
        env.launchDialog (next.id, *transfer->chooser);
    }
}

void PackTransfers::sweepStale (juce::uint32 now)
{
    // Ids are collected first, so that no abort works on the map while the loop walks it.
    juce::StringArray stale;

    // A transfer whose dialog is still unanswered doesn't count as stale, however long the user
    // takes. The unsigned difference survives the clock's wrap: from 0xffffff00 to 0x100 is 512
    // ms.
    for (const auto& [id, transfer] : packTransfers)
        if (! transfer->aborted && ! transfer->finishing && transfer->destinationDecided &&
            (juce::uint32) (now - transfer->lastActivity) > staleAfterMs)
            stale.add (id);

    for (const auto& id : stale)
        packAbort (id, "stale");
}

void PackTransfers::packChunk (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto id = idOf (payload);
    auto* transfer = findRecord (id);

    if (transfer == nullptr)
    {
        sendDone (id, false, {}, "unknown transfer");
        return;
    }

    // A finishing transfer has all its bytes; a late chunk changes nothing.
    if (transfer->aborted || transfer->cancelled || transfer->finishing)
    {
        sendDone (id, false, {}, "stopped");
        return;
    }

    transfer->lastActivity = env.services.now();
    // A missing seq becomes -1, which can't match nextSeq, as that starts at 0 and counts up.
    const auto seq = payloadInteger<int> (payload.getProperty ("seq", -1), -1);

    if (seq != transfer->nextSeq || transfer->stream == nullptr || transfer->ended)
    {
        packAbort (id, "chunk out of order");
        return;
    }

    // The text is decoded where the parsed message holds it, with no copy of its own. Its length
    // is the framework's (up to the first NUL), found with the library's fast scan.
    const auto data = payload.getProperty ("data", "").toString();
    const auto* text = data.toRawUTF8();
    auto& stream = *transfer->stream;

    // The position includes bytes still in the buffer, so excess shows at once: with a size of 10,
    // a first chunk of 12 decoded bytes aborts the transfer.
    if (! stream.writeBase64 (text, std::strlen (text)) || stream.hasFailed() || stream.getPosition() > transfer->size)
    {
        packAbort (id, "write failed (disk full?)");
        return;
    }

    ++transfer->nextSeq;
    sendPackMessage ("save-pack-ack", id, seq, false, {}, {});
}

void PackTransfers::packEnd (const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* transfer = findRecord (id);

    if (transfer == nullptr || transfer->aborted || transfer->cancelled || transfer->stream == nullptr)
        return;

    // Flushed before the check because this last write can fail too, and the stream's destructor
    // has no way to report it.
    transfer->stream->flush();
    const auto whole = ! transfer->stream->hasFailed() && transfer->stream->getPosition() == transfer->size;
    // The file is closed before a worker can start on it. With no stream left, a second end does
    // nothing.
    transfer->stream.reset();

    if (! whole)
    {
        packAbort (id, "incomplete transfer");
        return;
    }

    transfer->ended = true;
    packFinishIfReady (id);
}

void PackTransfers::packAbort (const juce::String& id, const juce::String& reason)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* transfer = findRecord (id);

    // A finishing transfer is left to its finishing step, which sends the one outcome.
    if (transfer == nullptr || transfer->aborted || transfer->finishing)
        return;

    // From here a repeated abort returns early, so the page isn't told twice.
    transfer->aborted = true;
    transfer->stream.reset();
    transfer->tempFile.deleteFile();

    // A cancelled transfer has already had its outcome sent.
    if (! transfer->cancelled && reason != "aborted")
        sendDone (id, false, {}, reason);

    // The record owns its dialog, so while that is open the record stays, and destinationChosen()
    // drops it later. A transfer still queued has no dialog and can go now.
    if (transfer->chooser == nullptr || transfer->destinationDecided)
        packDrop (id);
}

void PackTransfers::dialogReturned (const juce::String& id, const juce::File& chosen)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* transfer = findRecord (id);
    // The erase succeeds once per dialog, so a repeated answer frees no second place.
    const auto closedOne = transfer != nullptr && openDialogs.erase (transfer->serial) > 0;

    destinationChosen (id, chosen);

    // This must follow destinationChosen(), which stores the folder that the next dialog starts
    // in.
    if (closedOne)
        launchWaitingDialogs();
}

void PackTransfers::destinationChosen (const juce::String& id, const juce::File& chosen)
{
    auto* transfer = findRecord (id);

    if (transfer == nullptr || transfer->destinationDecided)
        return;

    // Set for a cancel as well, so a second answer for the same record is ignored.
    transfer->destinationDecided = true;
    transfer->lastActivity = env.services.now();

    // packAbort() left this record in place because its dialog was open.
    if (transfer->aborted)
    {
        packDrop (id);
        return;
    }

    // An empty file means that the user closed the dialog without choosing.
    if (chosen == juce::File())
    {
        transfer->cancelled = true;
        transfer->stream.reset();
        transfer->tempFile.deleteFile();
        sendDone (id, false, {}, {});
        packDrop (id);
        return;
    }

    // Choosing "kit.wav" gives "kit.zip", and if that exists, "kit(2).zip".
    transfer->destination = PackRules::destinationFor (chosen);

    // The dialog asked before replacing the file chosen, not the ".zip" it became: that one is
    // never replaced unasked, and the pack goes beside it.
    if (transfer->destination != chosen && transfer->destination.exists())
        transfer->destination = PackRules::freeSiblingOf (transfer->destination);

    PackFolderMemory::remember (env.lastPackFolderFile(), transfer->destination.getParentDirectory());
    packFinishIfReady (id);
}

// Both packEnd() and destinationChosen() call this; the first of the two returns at the test, the
// second goes on.
void PackTransfers::packFinishIfReady (const juce::String& id)
{
    auto* transfer = findRecord (id);

    if (transfer == nullptr || ! transfer->ended || ! transfer->destinationDecided || transfer->aborted ||
        transfer->cancelled || transfer->finishing)
        return;

    // From here packAbort() leaves the transfer alone, so the worker's result is the one outcome
    // the page gets for it.
    transfer->finishing = true;
    const auto tempFile = transfer->tempFile;
    const auto destination = transfer->destination;

    // The worker gets copies and doesn't touch the record; the map is used again in the posted
    // call.
    const auto started = env.services.startWorker (
        BackgroundWorkers::Kind::packFinish,
        [tempFile, destination, post = env.services.post,
         done = [this, id, destination] (bool ok) { finished (id, ok, destination); }] (const StopFlag& stop)
        {
            const auto ok = PackFinishing::finishPack (tempFile, destination, stop);
            post ([done, ok] { done (ok); });
        });

    if (! started)
    {
        // Without a worker, finishPack() won't run to delete the temporary file, so that happens
        // here.
        tempFile.deleteFile();
        finished (id, false, destination);
    }
}

void PackTransfers::finished (const juce::String& id, bool ok, const juce::File& destination)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (ok)
        sendDone (id, true, destination.getFullPathName(), {});
    else
        sendDone (id, false, {}, "could not write the file there");

    packDrop (id);
}

void PackTransfers::packDrop (const juce::String& id)
{
    const auto* transfer = findRecord (id);

    if (transfer == nullptr)
        return;

    // Never erased here: the dialog's own completion calls this, and the record owns the dialog.
    env.services.post (
        [this, id, serial = transfer->serial]
        {
            // The id may have been reused by the time this runs. If the drop was posted for serial
            // 7 and the record now has serial 8, the new one stays.
            const auto found = packTransfers.find (id);

            if (found != packTransfers.end() && found->second->serial == serial)
                packTransfers.erase (found);
        });
}
