#include "packs/PackFinishing.h"

#include "flow/LeftoversSweep.h"
#include "packs/PackRules.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace
{
/** One lock per destination path, for the editors of one process (a host with several
    instances): steps to the same destination share its ".partial" name, and one would delete or
    move the other's half-copied file. Entries live as long as someone holds or waits for them. */
std::shared_ptr<std::mutex> lockFor (const juce::String& destination)
{
    // Never destroyed: a finishing worker may still hold a lock while static destructors run.
    static auto* guard = new std::mutex();
    static auto* locks = new std::map<juce::String, std::weak_ptr<std::mutex>>();

    const std::lock_guard<std::mutex> held (*guard);
    auto& entry = (*locks)[destination];
    auto shared = entry.lock();

    if (shared == nullptr)
        entry = shared = std::make_shared<std::mutex>();

    for (auto it = locks->begin(); it != locks->end();)
        it = it->second.expired() ? locks->erase (it) : std::next (it);

    return shared;
}

/** Closes a descriptor when it goes. */
struct FileDescriptor
{
    explicit FileDescriptor (int descriptor)
        : fd (descriptor)
    {
    }
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool closeChecked()
    {
        const auto result = ::close (fd);
        fd = -1;
        return result == 0;
    }

    int fd;
    JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
};

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto done = ::write (fd, data, size);

        if (done < 0 && errno == EINTR)
            continue;

        if (done <= 0)
            return false;

        data += done;
        size -= (size_t) done;
    }

    return true;
}

// The framework's File::copyFileTo counts the bytes handed to its buffered stream, not the
// bytes that reached the disk, so a full disk can leave a short copy reported as whole; every
// write and the final sync are checked here instead.
bool copyWhole (const juce::File& source, const juce::File& target, const StopFlag& stop)
{
    FileDescriptor in (::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));

    if (in.fd < 0)
        return false;

    // A partial file left from before goes first; a link planted at its name is never followed.
    ::unlink (target.getFullPathName().toRawUTF8());
    FileDescriptor out (
        ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));

    if (out.fd < 0)
        return false;

    constexpr size_t blockSize = 1 << 20;

    // The kernel copies without the bytes passing through here where it can.
    for (;;)
    {
        if (stop.isRaised())
            return false;

        const auto copied = ::copy_file_range (in.fd, nullptr, out.fd, nullptr, 64 * blockSize, 0);

        if (copied == 0)
            return ::fsync (out.fd) == 0 && out.closeChecked();

        if (copied < 0 && errno == EINTR)
            continue;

        if (copied < 0)
        {
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;

            break;
        }
    }

    juce::HeapBlock<char> block (blockSize);

    for (;;)
    {
        if (stop.isRaised())
            return false;

        const auto got = ::read (in.fd, block.get(), blockSize);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return false;

        if (got == 0)
            break;

        if (! writeAll (out.fd, block.get(), (size_t) got))
            return false;
    }

    return ::fsync (out.fd) == 0 && out.closeChecked();
}
} // namespace

namespace PackFinishing
{
bool finishPack (const juce::File& tempFile, const juce::File& destination, const StopFlag& stop)
{
    const auto partial = PackRules::partialFileFor (destination);
    LeftoversSweep::sweepOnce (partial.getParentDirectory());
    const auto destinationLock = lockFor (destination.getFullPathName());
    std::unique_lock<std::mutex> held (*destinationLock);

    const auto placed =
        copyWhole (tempFile, partial, stop) &&
        std::rename (partial.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0;

    if (! placed)
        ::unlink (partial.getFullPathName().toRawUTF8());

    held.unlock();
    ::unlink (tempFile.getFullPathName().toRawUTF8());
    return placed;
}
} // namespace PackFinishing
