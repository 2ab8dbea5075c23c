#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The buffered output stream on a transfer's temporary file (16384-byte buffer, as the
    framework's FileOutputStream would use), which the chunks' Base64 text decodes straight into.

    The file is created here, never opened: it must not exist yet, a symbolic link at its name
    is not followed, and only the user may read or write it, so nobody else can choose or read
    what a pack is written into while it streams. Message thread only (one owner at a time).
*/
class PackFileStream : public juce::OutputStream
{
public:
    /** Creates `file` exclusively and opens it; nullptr when the name is taken or the file
        cannot be created (errno says why).
    */
    static std::unique_ptr<PackFileStream> createExclusively (const juce::File& file);

    ~PackFileStream() override;

    /** Decodes Base64 text (the rules of Base64Decoding) into the stream. False when the text
        is not valid Base64 or a write failed; what came before a bad group is still written.
    */
    bool writeBase64 (const char* text, size_t length);

    /** False once any write to the file has failed. */
    bool hasFailed() const { return failed; }

    void flush() override;
    juce::int64 getPosition() override { return written + (juce::int64) used; }
    bool setPosition (juce::int64) override { return false; }
    bool write (const void* data, size_t numBytes) override;

    static constexpr size_t bufferSize = 16384;

private:
    explicit PackFileStream (int fileDescriptor);
    bool writeToFile (const void* data, size_t numBytes);

    int fd;
    juce::HeapBlock<juce::uint8> buffer { bufferSize };
    size_t used = 0;
    juce::int64 written = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (PackFileStream)
};
