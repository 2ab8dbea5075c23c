/*
 * Hashes a file on a background thread while another thread is still writing it. The writer raises
 * `available` through written(); run() sleeps until that passes what it has hashed, then reads the
 * new bytes and feeds them to one running digest. finish() sets `complete` and blocks until run()
 * has read to the end of the file and stored the result. The counters, flags and result that cross
 * threads are guarded by `lock`, and one condition variable carries the wake-ups in both
 * directions.
 */
#include "update/FollowingSha256.h"

#include "update/Sha256OfFile.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// The file must already exist, since nothing here creates it. If the open fails, `fd` is -1 and
// finish() returns 64 zeros.
FollowingSha256::FollowingSha256 (const juce::File& file)
    : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW))
{
    // Started in the body, once the members that run() uses have been constructed.
    hasher = std::thread ([this] { run(); });
}

FollowingSha256::~FollowingSha256()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock: otherwise it could change between run()'s test and its sleep, the
        // wake-up would be lost and join() would hang.
        stopping = true;
    }

    changed.notify_all();
    // Joined before the close, so run() can't read through a descriptor number that has been
    // closed or reused.
    hasher.join();

    if (fd >= 0)
        ::close (fd);
}

void FollowingSha256::written (juce::int64 bytes)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A running total, not an increment: if 32768 and then 65536 are reported while run() is
        // busy, it simply reads up to 65536 next.
        available = bytes;
    }

    changed.notify_all();
}

juce::String FollowingSha256::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    complete = true;
    changed.notify_all();
    // Waiting releases the lock, which run() needs to store the result.
    changed.wait (guard, [this] { return done; });
    return result;
}

void FollowingSha256::run()
{
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    auto ok = fd >= 0 && context != nullptr && EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) == 1;

    constexpr juce::int64 bufferSize = 1 << 20;
    juce::HeapBlock<unsigned char> buffer ((size_t) bufferSize);
    juce::int64 hashed = 0;

    for (;;)
    {
        juce::int64 target = 0;
        bool atEnd = false;

        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [&] { return stopping || complete || available > hashed; });

            if (stopping)
                return;

            target = available;
            // With 65536 reported and 32768 hashed, this stays false even after finish(): the loop
            // at the bottom catches up first.
            atEnd = complete && available <= hashed;
        }

        if (atEnd || ! ok)
        {
            // Whatever the file holds beyond what was reported is hashed too: the result is the
            // file's content, read to its end.
            while (ok)
            {
                const auto count = ::pread (fd, buffer.get(), (size_t) bufferSize, (off_t) hashed);

                if (count < 0 && errno == EINTR)
                    continue;

                if (count < 0)
                    ok = false;

                if (count <= 0)
                    break;

                ok = EVP_DigestUpdate (context.get(), buffer.get(), (size_t) count) == 1;
                hashed += count;
            }

            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            ok = ok && EVP_DigestFinal_ex (context.get(), digest, &length) == 1 && length == 32;

            const std::lock_guard<std::mutex> guard (lock);
            result = ok ? sha256Hex (digest) : unreadableFileHash();
            done = true;
            changed.notify_all();
            return;
        }

        while (ok && hashed < target)
        {
            const auto count =
                ::pread (fd, buffer.get(), (size_t) juce::jmin (bufferSize, target - hashed), (off_t) hashed);

            if (count < 0 && errno == EINTR)
                continue;

            // Zero bytes before the target means the file is shorter than reported, which counts
            // as a failure here, unlike in the final read above.
            ok = count > 0 && EVP_DigestUpdate (context.get(), buffer.get(), (size_t) count) == 1;
            hashed += juce::jmax ((ssize_t) 0, count);
        }
    }
}
