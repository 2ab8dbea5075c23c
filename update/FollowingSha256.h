#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>

/** SHA-256 of a file that is still being written, read back from the file itself on a thread of
    its own, a step behind the writer. The hash is then ready as soon as the last byte is written,
    instead of costing a second pass over up to 512 MiB afterwards; it still covers the bytes as
    the file holds them, read through a descriptor of its own.

    Created, fed and finished by the one thread that writes the file.
*/
class FollowingSha256
{
public:
    explicit FollowingSha256 (const juce::File& file);
    ~FollowingSha256();

    /** The file now holds this many bytes written by the writer. */
    void written (juce::int64 bytes);

    /** Waits for the hash of the file's whole content, 64 lower-case hex digits; 32 zero bytes
        in hex when the file could not be read to its end. The file must be complete and closed
        for writing. Call once. */
    juce::String finish();

private:
    void run();

    int fd = -1;
    std::mutex lock;
    std::condition_variable changed;
    juce::int64 available = 0;
    bool complete = false, stopping = false, done = false;
    juce::String result;
    std::thread hasher;

    JUCE_DECLARE_NON_COPYABLE (FollowingSha256)
};
