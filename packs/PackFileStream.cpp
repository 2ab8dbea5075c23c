/*
 * Gathers a transfer's bytes in a fixed buffer and passes them to a file descriptor that it owns
 * until destruction. Plain and Base64 writes share the buffer, which is emptied through one
 * function that makes the system calls. The first write error sets a flag that stays set, and
 * later writes report false.
 */
#include "packs/PackFileStream.h"

#include "flow/LeftoversSweep.h"
#include "packs/Base64Decoding.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<PackFileStream> PackFileStream::createExclusively (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);

    if (fd < 0)
        return nullptr;

    // Locked for as long as the transfer writes it, so that no instance's sweep takes it.
    LeftoversSweep::markInUse (fd);
    return std::unique_ptr<PackFileStream> (new PackFileStream (fd));
}

PackFileStream::PackFileStream (int fileDescriptor)
    : fd (fileDescriptor)
{
}

PackFileStream::~PackFileStream()
{
    flush();
    ::close (fd);
}

bool PackFileStream::writeToFile (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0 && ! failed)
    {
        const auto done = ::write (fd, bytes, numBytes);

        if (done < 0 && errno == EINTR)
            continue;

        if (done <= 0)
        {
            failed = true;
            break;
        }

        // One call may take part of the span: with 4096 of 16384 bytes done, 12288 are left for
        // the next round.
        bytes += done;
        numBytes -= (size_t) done;
        written += done;
    }

    return ! failed;
}

void PackFileStream::flush()
{
    if (used > 0 && ! failed)
        writeToFile (buffer.get(), used);

    // After a successful write the position is unchanged, because written has grown by the same
    // amount.
    used = 0;
}

bool PackFileStream::write (const void* data, size_t numBytes)
{
    if (failed)
        return false;

    if (used + numBytes <= bufferSize)
    {
        std::memcpy (buffer.get() + used, data, numBytes);
        used += numBytes;
        return true;
    }

    flush();
    // The buffer is empty by now, so a smaller piece fits and the call recurses once at most.
    return numBytes < bufferSize ? write (data, numBytes) : writeToFile (data, numBytes);
}

bool PackFileStream::writeBase64 (const char* text, size_t length)
{
    for (;;)
    {
        if (failed)
            return false;

        const auto result = Base64Decoding::decode (text, length, buffer.get() + used, bufferSize - used);
        used += result.bytesWritten;
        text += result.textUsed;
        length -= result.textUsed;

        if (result.failed)
            return false;

        if (length == 0)
            return true;

        // Here decode() ran short of room. From an empty buffer, 5461 groups fill 16383 bytes, and
        // the one left can't take another group.
        flush();
    }
}
