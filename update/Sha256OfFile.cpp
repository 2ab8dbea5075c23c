/*
 * Reads a file from start to end in 1 MiB pieces through libcrypto's SHA-256 and returns the
 * digest as hex text. A failure at any step, from opening the file to closing the digest, gives
 * the same 64 zeros, so a caller compares strings instead of handling errors. The two text helpers
 * also serve the hash that follows a file being written, which keeps both results comparable.
 */
#include "update/Sha256OfFile.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{
// Closes the descriptor on whichever return is taken. Not copyable, because two owners would close
// the same number twice.
struct Descriptor
{
    explicit Descriptor (int fdToOwn)
        : fd (fdToOwn)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    const int fd;
};
} // namespace

juce::String sha256Hex (const unsigned char* digest)
{
    static constexpr const char* digits = "0123456789abcdef";
    juce::String text;
    // 64 digits and the terminating null.
    text.preallocateBytes (65);

    // High half first: the byte 0xAF gives digits[10], "a", then digits[15], "f".
    for (int i = 0; i < 32; ++i)
        text << juce::String::charToString ((juce::juce_wchar) digits[digest[i] >> 4])
             << juce::String::charToString ((juce::juce_wchar) digits[digest[i] & 15]);

    return text;
}

juce::String unreadableFileHash() { return juce::String::repeatedString ("0", 64); }

juce::String sha256OfFile (const juce::File& file)
{
    const Descriptor input (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));

    if (input.fd < 0)
        return unreadableFileHash();

    ::posix_fadvise (input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return unreadableFileHash();

    // Large reads keep the system-call cost far below the hashing itself.
    constexpr size_t bufferSize = 1 << 20;
    juce::HeapBlock<unsigned char> buffer (bufferSize);

    for (;;)
    {
        const auto count = ::read (input.fd, buffer.get(), bufferSize);

        // An empty file ends here at once and gets the real SHA-256 of no bytes, not the zeros of
        // an unreadable one.
        if (count == 0)
            break;

        if (count < 0)
        {
            // Interrupted before anything was read, so the file position hasn't moved and the read
            // can be repeated.
            if (errno == EINTR)
                continue;

            return unreadableFileHash();
        }

        if (EVP_DigestUpdate (context.get(), buffer.get(), (size_t) count) != 1)
            return unreadableFileHash();
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;

    if (EVP_DigestFinal_ex (context.get(), digest, &digestLength) != 1 || digestLength != 32)
        return unreadableFileHash();

    return sha256Hex (digest);
}
