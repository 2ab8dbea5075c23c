#include "update/UpdateDownload.h"

#include "update/FollowingSha256.h"
#include "update/Sha256OfFile.h"

#include "flow/CheckedFetch.h"
#include "flow/FilePlacement.h"
#include "flow/LeftoversSweep.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// libcurl hands over at most its receive buffer at a time; a large one means few calls, each
// written straight through to the file, on a fast line.
constexpr int receiveBufferSize = 512 * 1024;
constexpr size_t fileBufferSize = 32768;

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

UpdateOutcome didNotStart (int status)
{
    return UpdateOutcome::failure ("network", "The download didn't start (" + juce::String (status) + ")");
}

/** The final answer's way into the temporary file, with the progress reports. The file is
    created only once a successful answer's body begins, so an error page never touches the
    folder. */
class InstallerReceiver
{
public:
    enum class Refusal
    {
        none,
        notStarted,
        cantOpen,
        tooLarge,
        writeFailed
    };

    InstallerReceiver (const juce::File& temporaryFile, const UpdateRequest& requestToMeet,
                       const UpdateProgressSink& progressSink, const UpdateDownloadLimits& downloadLimits)
        : temporary (temporaryFile),
          request (requestToMeet),
          progress (progressSink),
          limits (downloadLimits)
    {
    }

    CheckedFetchSink sink()
    {
        return { [this] (int status) { return answer (status); },
                 [this] (const char* data, size_t size) { return body (data, size); } };
    }

    /** After a transfer that ended cleanly: the buffered rest goes to disk, then the final
        report; false (with the refusal set) when that fails. */
    bool finish()
    {
        if (! open())
            return false;

        if (! file->flush())
            return refuse (Refusal::writeFailed);

        progress (received, request.size);
        return true;
    }

    /** Closes the file; the hash of what it holds (call once, after finish). */
    juce::String close()
    {
        if (file != nullptr)
            file->close();

        return hash != nullptr ? hash->finish() : juce::String();
    }

    Refusal refusal = Refusal::none;

private:
    bool answer (int status) { return (status >= 200 && status <= 299) || refuse (Refusal::notStarted); }

    /** The file is made with the first byte of the body (or at its end, for an empty one). */
    bool open()
    {
        if (file != nullptr)
            return true;

        file = std::make_unique<ExclusiveFileWriter> (temporary);

        if (! file->opened())
            return refuse (Refusal::cantOpen);

        hash = std::make_unique<FollowingSha256> (temporary);
        file->follow (*hash);
        return true;
    }

    bool body (const char* data, size_t size)
    {
        if (! open())
            return false;

        received += (juce::int64) size;

        // The piece that passes the size is not written.
        if (received > request.size)
            return refuse (Refusal::tooLarge);

        if (! file->write (data, size))
            return refuse (Refusal::writeFailed);

        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastProgress >= (juce::uint32) limits.progressIntervalMs)
        {
            lastProgress = now;
            progress (received, request.size);
        }

        return true;
    }

    bool refuse (Refusal why)
    {
        refusal = why;
        return false;
    }

    const juce::File temporary;
    const UpdateRequest& request;
    const UpdateProgressSink& progress;
    const UpdateDownloadLimits& limits;
    std::unique_ptr<ExclusiveFileWriter> file;
    std::unique_ptr<FollowingSha256> hash;
    juce::int64 received = 0;
    // The first piece always reports.
    juce::uint32 lastProgress = juce::Time::getMillisecondCounter() - 1000;
};

CheckedFetchOptions fetchOptions (const UpdateRequest& request, const StopFlag& stop,
                                  const UpdateDownloadLimits& limits)
{
    CheckedFetchOptions options;
    // Every hop keeps to the rule the request's own address passed: a redirect elsewhere (plain
    // http, another host, another path) could hand over any file with matching bytes.
    options.allowRedirectTo = [filename = request.filename, allowed = request.allowed] (const juce::String& target)
    { return isReleaseUrl (target, filename, allowed); };
    options.maxRedirects = limits.redirectsToFollow;
    options.connectTimeoutMs = limits.connectionTimeoutMs;
    options.lowSpeedBytesPerSecond = 100;
    options.lowSpeedWindowMs = limits.connectionTimeoutMs;
    options.maxDurationMs = limits.maxDurationMs;
    options.receiveBufferBytes = receiveBufferSize;
    options.stop = stop;
    return options;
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

    InstallerReceiver receiver (temporary, request, progress, limits);
    const auto fetched = fetchCheckingEveryHop (request.url, fetchOptions (request, stop, limits), receiver.sink());
    auto finished = fetched.end == CheckedFetchEnd::complete;

    // A connection cut in the body reads as its end: the size check below names it.
    if (fetched.end == CheckedFetchEnd::broken && fetched.answered)
        finished = true;

    if (finished)
        receiver.finish();

    const auto written = receiver.close();

    if (! finished || receiver.refusal != InstallerReceiver::Refusal::none)
    {
        temporary.deleteFile();

        switch (receiver.refusal)
        {
        case InstallerReceiver::Refusal::notStarted:
            return didNotStart (fetched.status);
        case InstallerReceiver::Refusal::cantOpen:
            return cantWriteTo (folder);
        case InstallerReceiver::Refusal::tooLarge:
            return UpdateOutcome::failure ("size", "The file is larger than the release says");
        case InstallerReceiver::Refusal::writeFailed:
            return UpdateOutcome::failure ("write", "Writing the installer failed");
        case InstallerReceiver::Refusal::none:
            break;
        }

        switch (fetched.end)
        {
        case CheckedFetchEnd::stopped:
            return stopped();
        case CheckedFetchEnd::outOfTime:
            return UpdateOutcome::failure ("network", "The download took too long");
        case CheckedFetchEnd::refusedRedirect:
            return UpdateOutcome::failure ("network", "Refused the redirect to " + fetched.redirect);
        case CheckedFetchEnd::stalled:
        case CheckedFetchEnd::idle:
            if (fetched.answered)
                return UpdateOutcome::failure ("network", "The download stalled");
            break;
        case CheckedFetchEnd::complete:
        case CheckedFetchEnd::broken:
        case CheckedFetchEnd::tooManyRedirects:
        case CheckedFetchEnd::abandoned:
            break;
        }

        return didNotStart (fetched.answered || fetched.end == CheckedFetchEnd::tooManyRedirects ? fetched.status : 0);
    }

    if (temporary.getSize() != request.size)
    {
        temporary.deleteFile();
        return UpdateOutcome::failure ("size", "The download stopped early");
    }

    if (written != request.sha256)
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
    juce::File tried = target;
    const auto placed =
        placeUnderFreeName (temporary, folder, target.getFileNameWithoutExtension(), target.getFileExtension(), &tried);

    if (! placed.has_value())
    {
        temporary.deleteFile();
        // The name the move was refused under, a numbered one when the plain name was taken.
        return UpdateOutcome::failure ("write", "Couldn't save " + tried.getFullPathName());
    }

    return UpdateOutcome::success (placed->getFullPathName());
}
