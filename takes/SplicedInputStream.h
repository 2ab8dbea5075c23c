#pragma once

#include <juce_core/juce_core.h>

/** Reads a small header of its own followed by `tailSize` bytes of another stream, so a cleaned
    header can front audio data without copying it. A tail that ends early (a file cut short
    while it is read) gives fewer bytes, never bytes from elsewhere. */
class SplicedInputStream : public juce::InputStream
{
public:
    SplicedInputStream (juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> tailToUse, size_t tailSize)
        : header (std::move (headerToUse)),
          tail (std::move (tailToUse)),
          total ((juce::int64) (header.getSize() + tailSize))
    {
    }

    /** A tail in someone else's memory, which must outlive the stream. */
    SplicedInputStream (juce::MemoryBlock headerToUse, const void* tailData, size_t tailSize)
        : SplicedInputStream (std::move (headerToUse),
                              std::make_unique<juce::MemoryInputStream> (tailData, tailSize, false), tailSize)
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, total, newPosition);
        tailPositioned = false;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto count = (int) juce::jmin ((juce::int64) juce::jmax (0, maxBytes), total - position);
        auto* out = static_cast<char*> (destination);
        const auto headerSize = (juce::int64) header.getSize();
        int done = 0;

        if (position < headerSize && count > 0)
        {
            done = (int) juce::jmin ((juce::int64) count, headerSize - position);
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) done);
        }

        if (done < count)
        {
            const auto at = position + done - headerSize;

            if (! tailPositioned)
                tailPositioned = tail->setPosition (at);

            const auto got = tailPositioned ? tail->read (out + done, count - done) : 0;

            if (got < count - done)
                tailPositioned = false; // ask the tail for the position again next time

            done += juce::jmax (0, got);
        }

        position += done;
        return done;
    }

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> tail;
    juce::int64 total, position = 0;
    bool tailPositioned = false;
};
