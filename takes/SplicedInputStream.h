/*
 * Presents an owned header and a borrowed tail as one seekable stream. A single position runs over
 * both; setPosition keeps it between 0 and the total, and read relies on that to pick the region
 * and bound each copy.
 */
#pragma once

#include <juce_core/juce_core.h>

/** Reads a small header of its own followed by a region of someone else's memory, so a cleaned
    header can front audio data without copying it. The region must outlive the stream. */
class SplicedInputStream : public juce::InputStream
{
public:
    SplicedInputStream (juce::MemoryBlock headerToUse, const void* tailData, size_t tailSize)
        : header (std::move (headerToUse)),
          tail (static_cast<const char*> (tailData)),
          total ((juce::int64) (header.getSize() + tailSize))
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, total, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        /* A negative request counts as 0, and at the end nothing remains, so both return 0. */
        const auto count = (int) juce::jmin ((juce::int64) juce::jmax (0, maxBytes), total - position);
        auto* out = static_cast<char*> (destination);
        const auto headerSize = (juce::int64) header.getSize();

        /* At most two passes: with a 44-byte header, 10 bytes from position 40 take 4 from the
           header, then 6 from the tail. */
        for (int done = 0; done < count;)
        {
            const auto at = position + done;
            const auto* from =
                at < headerSize ? static_cast<const char*> (header.getData()) + at : tail + (at - headerSize);
            const auto run =
                (int) juce::jmin ((juce::int64) (count - done), at < headerSize ? headerSize - at : total - at);
            std::memcpy (out + done, from, (size_t) run);
            done += run;
        }

        position += count;
        return count;
    }

private:
    /* Must stay declared before `total`, whose initialiser reads the size of the moved-in header. */
    juce::MemoryBlock header;
    const char* tail;
    juce::int64 total, position = 0;
};
