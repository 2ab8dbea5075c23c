#include "update/UpdateDownload.h"

#include "update/FollowingSha256.h"
#include "update/Sha256OfFile.h"

#include "flow/FilePlacement.h"
#include "flow/LeftoversSweep.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// libcurl's stream keeps what arrived in one buffer and, after every read, moves what is left
// to its front; on a fast line 64 KiB reads spend more time moving memory than the transfer
// takes. A read larger than what is buffered empties the buffer and leaves nothing to move, so
// reads grow (to 4 MiB) while they come back at once and shrink again (to 64 KiB) when they have
// to wait, and a slow line still reports progress as often as with 64 KiB reads.
constexpr int smallestRead = 65536;
constexpr int largestRead = 4 << 20;
constexpr size_t fileBufferSize = 32768;
constexpr int idlePauseMs = 100;
constexpr int stallReads = 301;

/** The temporary file, opened only if this run created it: O_EXCL refuses an existing name and,
    with it, a symbolic link planted there, so the bytes never land anywhere else. */
class ExclusiveFileWriter
{
public:
    explicit ExclusiveFileWriter (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)),
          buffer (fileBufferSize)
    {
    }

    ~ExclusiveFileWriter() { close(); }

    bool opened() const { return fd >= 0; }

    /** Told how far the file is written, after every write that reached it. */
    void follow (FollowingSha256& hash) { follower = &hash; }

    bool write (const void* data, size_t count)
    {
        if (used + count > fileBufferSize && ! flush())
            return false;

        if (count >= fileBufferSize)
            return writeAll (data, count);

        memcpy (buffer.get() + used, data, count);
        used += count;
        return true;
    }

    bool flush()
    {
        const auto ok = writeAll (buffer.get(), used);
        used = 0;
        return ok;
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

private:
    bool writeAll (const void* data, size_t count)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (count > 0)
        {
            const auto written = ::write (fd, bytes, count);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            count -= (size_t) written;
            onDisk += written;
        }

        if (follower != nullptr)
            follower->written (onDisk);

        return true;
    }

    int fd;
    juce::HeapBlock<char> buffer;
    size_t used = 0;
    juce::int64 onDisk = 0;
    FollowingSha256* follower = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ExclusiveFileWriter)
};

/** One download per download folder at a time, across threads and processes (two hosts with the
    plug-in, or an old editor's stopping worker and a new editor's): they would share the
    temporary name. An advisory lock on the folder itself, so nothing is left behind in it. */
class FolderTurn
{
public:
    explicit FolderTurn (const juce::File& folder)
        : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }

    ~FolderTurn()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

    /** Waits for the turn while checking the stop flags; false when stopped or the folder
        cannot be opened. */
    bool wait (const StopFlag& stop) const
    {
        if (fd < 0)
            return false;

        while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;

            if (stop.isRaised())
                return false;

            juce::Thread::sleep (50);
        }

        return true;
    }

private:
    const int fd;

    JUCE_DECLARE_NON_COPYABLE (FolderTurn)
};

UpdateOutcome cantWriteTo (const juce::File& folder)
{
    return UpdateOutcome::failure ("write", "Can't write to " + folder.getFullPathName());
}

UpdateOutcome stopped() { return UpdateOutcome::failure ("cancelled", "Stopped"); }

enum class TransferEnd
{
    finished,
    cancelled,
    outOfTime,
    stalled,
    tooLarge,
    writeFailed
};

/** The transfer: bytes from the stream into the file, with progress. */
TransferEnd transfer (juce::WebInputStream& stream, const StreamWatch& watch, ExclusiveFileWriter& file,
                      const UpdateRequest& request, const StopFlag& stop, const UpdateProgressSink& progress,
                      const UpdateDownloadLimits& limits, juce::uint32 connectStarted, juce::int64& received)
{
    juce::HeapBlock<char> buffer (largestRead);
    int readSize = smallestRead;
    auto lastProgress = juce::Time::getMillisecondCounter() - 1000;

    // libcurl's read returns short only when the transfer has ended, and it ends a transfer that
    // stays below 100 bytes a second for the connection time-out. So an error ending that came
    // at least that long after the last full read is a stall; a quicker one is a cut connection.
    auto lastFullRead = connectStarted;
    const auto stallWindow = (juce::uint32) (limits.connectionTimeoutMs * 3 / 4);

    const auto ended = [&]
    {
        if (stop.isRaised())
            return TransferEnd::cancelled;

        if (watch.ranOutOfTime())
            return TransferEnd::outOfTime;

        if (stream.isError() && juce::Time::getMillisecondCounter() - lastFullRead >= stallWindow)
            return TransferEnd::stalled;

        return TransferEnd::finished;
    };

    for (;;)
    {
        for (int idle = 0;;)
        {
            if (stop.isRaised())
                return TransferEnd::cancelled;

            const auto readStarted = juce::Time::getMillisecondCounter();
            const auto n = stream.read (buffer, readSize);
            const auto readTook = juce::Time::getMillisecondCounter() - readStarted;

            if (n < 0)
                return ended();

            if (n > 0)
            {
                if (n == readSize)
                {
                    lastFullRead = juce::Time::getMillisecondCounter();

                    if (readTook < 20)
                        readSize = juce::jmin (largestRead, readSize * 2);
                    else if (readTook > 100)
                        readSize = juce::jmax (smallestRead, readSize / 2);
                }

                received += n;

                if (received > request.size)
                    return TransferEnd::tooLarge;

                if (! file.write (buffer, (size_t) n))
                    return TransferEnd::writeFailed;

                const auto now = juce::Time::getMillisecondCounter();

                if (now - lastProgress >= (juce::uint32) limits.progressIntervalMs)
                {
                    lastProgress = now;
                    progress (received, request.size);
                }

                break;
            }

            if (stream.isExhausted())
                return ended();

            if (++idle >= stallReads)
                return TransferEnd::stalled;

            juce::Thread::sleep (idlePauseMs);
        }
    }
}
} // namespace

juce::File updateDownloadFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
}

UpdateOutcome downloadUpdateInstaller (const UpdateRequest& request, const StopFlag& stop,
                                       const UpdateProgressSink& progress, const UpdateDownloadLimits& limits)
{
    const auto folder = updateDownloadFolder();

    // Judged by the outcome, not by createDirectory's result: another download creating the
    // folder at the same moment makes that fail although the folder is there.
    if ((folder.createDirectory().failed() && ! folder.isDirectory()) || ! folder.hasWriteAccess())
        return cantWriteTo (folder);

    const FolderTurn turn (folder);

    if (! turn.wait (stop))
        return stop.isRaised() ? stopped() : cantWriteTo (folder);

    // A leftover of an interrupted run goes first; a symbolic link is removed, not followed.
    LeftoversSweep::sweepOnce (folder);
    const auto temporary = folder.getChildFile (request.filename + ".ruvo-download");
    temporary.deleteFile();

    if (stop.isRaised())
        return stopped();

    juce::int64 received = 0;
    TransferEnd end = TransferEnd::finished;
    std::unique_ptr<FollowingSha256> hash;

    {
        // Built by hand rather than through URL::createInputStream so that the watch can end
        // it while it is still connecting.
        juce::WebInputStream stream (juce::URL (request.url), false);
        stream.withConnectionTimeout (limits.connectionTimeoutMs).withNumRedirectsToFollow (limits.redirectsToFollow);
        const StreamWatch watch (stream, stop, limits.maxDurationMs);

        // The connection counts as waiting for data: a server that sends its headers and then
        // nothing keeps connect() waiting until libcurl gives up.
        const auto connectStarted = juce::Time::getMillisecondCounter();
        const auto connected = stream.connect (nullptr);

        if (stop.isRaised())
            return stopped();

        if (watch.ranOutOfTime())
            return UpdateOutcome::failure ("network", "The download took too long");

        const auto status = stream.getStatusCode();

        if (! connected || status < 200 || status > 299)
            return UpdateOutcome::failure ("network", "The download didn't start (" + juce::String (status) + ")");

        ExclusiveFileWriter file (temporary);

        if (! file.opened())
            return cantWriteTo (folder);

        hash = std::make_unique<FollowingSha256> (temporary);
        file.follow (*hash);

        end = transfer (stream, watch, file, request, stop, progress, limits, connectStarted, received);

        if (end == TransferEnd::finished)
        {
            if (file.flush())
                progress (received, request.size);
            else
                end = TransferEnd::writeFailed;
        }

        file.close();
    }

    switch (end)
    {
    case TransferEnd::finished:
        break;
    case TransferEnd::cancelled:
        temporary.deleteFile();
        return stopped();
    case TransferEnd::outOfTime:
        temporary.deleteFile();
        return UpdateOutcome::failure ("network", "The download took too long");
    case TransferEnd::stalled:
        temporary.deleteFile();
        return UpdateOutcome::failure ("network", "The download stalled");
    case TransferEnd::tooLarge:
        temporary.deleteFile();
        return UpdateOutcome::failure ("size", "The file is larger than the release says");
    case TransferEnd::writeFailed:
        temporary.deleteFile();
        return UpdateOutcome::failure ("write", "Writing the installer failed");
    }

    if (temporary.getSize() != request.size)
    {
        temporary.deleteFile();
        return UpdateOutcome::failure ("size", "The download stopped early");
    }

    if (hash->finish() != request.sha256)
    {
        temporary.deleteFile();
        return UpdateOutcome::failure ("checksum", "The installer doesn't match the release's SHA-256");
    }

    const auto target = folder.getChildFile (request.filename);

    if (target.existsAsFile() && target.getSize() == request.size && sha256OfFile (target) == request.sha256)
    {
        temporary.deleteFile();
        return UpdateOutcome::success (target.getFullPathName());
    }

    // The move itself refuses to replace anything, so a file that appears meanwhile is not
    // overwritten either, and a name held by a link (dangling or not) takes the next number.
    const auto placed =
        placeUnderFreeName (temporary, folder, target.getFileNameWithoutExtension(), target.getFileExtension());

    if (! placed.has_value())
    {
        temporary.deleteFile();
        return UpdateOutcome::failure ("write", "Couldn't save " + target.getFullPathName());
    }

    return UpdateOutcome::success (placed->getFullPathName());
}
