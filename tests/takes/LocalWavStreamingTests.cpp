// WAV takes in the library folder are read from the file as they decode, with the guard
// looking at the file's head only and a reader of our own converting the samples. These tests
// hold that path to the in-memory one through the framework's reader: the same verdicts, the
// same sample bits, and no crash when the file is shortened under an open reader.

#include "TakeTestSupport.h"

#include "takes/AudioBodyGuards.h"
#include "takes/AudioDecoding.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeLoading.h"

#include <gtest/gtest.h>

namespace
{
using ruvo::test::readWhole;

struct Chunk
{
    const char* tag;
    juce::MemoryBlock content;
    std::optional<juce::uint32> statedSize = std::nullopt; // the content's size when not given
};

juce::MemoryBlock formatChunk (int tag, int channels, int rate, int bits)
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) tag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt ((int) ((juce::uint32) rate * (juce::uint32) channels * (juce::uint32) bits / 8));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    return out.getMemoryBlock();
}

/** Bytes that differ from sample to sample, so that any misplaced block shows. */
juce::MemoryBlock pattern (size_t size, int seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes (size);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random.nextInt (256);

    return bytes;
}

juce::MemoryBlock riff (const std::vector<Chunk>& chunks, const char* kind = "RIFF")
{
    juce::MemoryOutputStream out;
    out.write (kind, 4);
    out.writeInt (0); // readers and the guard ignore the RIFF size
    out.write ("WAVE", 4);

    for (const auto& chunk : chunks)
    {
        out.write (chunk.tag, 4);
        out.writeInt ((int) chunk.statedSize.value_or ((juce::uint32) chunk.content.getSize()));
        out.write (chunk.content.getData(), chunk.content.getSize());

        if ((chunk.content.getSize() & 1) != 0)
            out.writeByte (0);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock ds64 (juce::uint64 dataBytes)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.writeInt64 ((juce::int64) dataBytes);
    out.writeInt64 (0);
    out.writeInt (0);
    return out.getMemoryBlock();
}

struct Body
{
    const char* name;
    juce::MemoryBlock bytes;
};

/** Layouts the guard accepts, cuts, asks further into, or refuses. */
std::vector<Body> bodies()
{
    const auto stereo24 = formatChunk (1, 2, 48000, 24);
    const auto audio = pattern (6 * 100000, 1); // 100000 frames: well past the head and read-ahead

    juce::MemoryBlock extensible = formatChunk (0xfffe, 2, 48000, 24);
    {
        juce::MemoryOutputStream tail (extensible, true);
        tail.writeShort (22);
        tail.writeShort (24);
        tail.writeInt (3);
        const juce::uint8 pcmGuid[] = { 1,    0, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        tail.write (pcmGuid, sizeof (pcmGuid));
    }

    return {
        { "8-bit stereo", riff ({ { "fmt ", formatChunk (1, 2, 22050, 8) }, { "data", pattern (20000, 9) } }) },
        { "32-bit three channels",
          riff ({ { "fmt ", formatChunk (1, 3, 96000, 32) }, { "data", pattern (12 * 30000, 10) } }) },
        { "16-bit mono", riff ({ { "fmt ", formatChunk (1, 1, 44100, 16) }, { "data", pattern (20000, 2) } }) },
        { "24-bit stereo", riff ({ { "fmt ", stereo24 }, { "data", audio } }) },
        { "float stereo", riff ({ { "fmt ", formatChunk (3, 2, 48000, 32) }, { "data", pattern (80000, 3) } }) },
        { "extensible", riff ({ { "fmt ", extensible }, { "data", audio } }) },
        { "tags before the data", riff ({ { "fmt ", stereo24 }, { "LIST", pattern (301, 4) }, { "data", audio } }) },
        { "a chunk past the head before the format",
          riff ({ { "JUNK", pattern (100000, 5) }, { "fmt ", stereo24 }, { "data", audio } }) },
        { "a chunk past the head before the data",
          riff ({ { "fmt ", stereo24 }, { "JUNK", pattern (70001, 6) }, { "data", audio } }) },
        { "data size left at zero", riff ({ { "fmt ", stereo24 }, { "data", audio, 0u } }) },
        { "data claiming more than there is", riff ({ { "fmt ", stereo24 }, { "data", audio, 0x7fffffffu } }) },
        { "data ending in part of a frame", riff ({ { "fmt ", stereo24 }, { "data", pattern (6003, 7) } }) },
        { "RF64", riff ({ { "ds64", ds64 (60000) }, { "fmt ", stereo24 }, { "data", audio, 0xffffffffu } }, "RF64") },
        { "65535 channels", riff ({ { "fmt ", formatChunk (1, 65535, 48000, 16) }, { "data", audio } }) },
        { "two formats", riff ({ { "fmt ", stereo24 }, { "fmt ", formatChunk (1, 1, 8000, 8) }, { "data", audio } }) },
        { "data before the format", riff ({ { "data", audio }, { "fmt ", stereo24 } }) },
        { "a chunk claiming more than there is",
          riff ({ { "fmt ", stereo24 }, { "LIST", pattern (40, 8), 900000u } }) },
        { "no data", riff ({ { "fmt ", stereo24 } }) },
    };
}

std::optional<TakeAudio> decode (const juce::MemoryBlock& body)
{
    if (auto reader = decodeFromMemory (body))
        return readWholeReader (*reader);

    return std::nullopt;
}

// Random float data holds NaNs, which never compare equal as floats.
juce::uint32 bitsOf (float sample)
{
    juce::uint32 bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits;
}

void expectSameAudio (const std::optional<TakeAudio>& actual, const std::optional<TakeAudio>& expected)
{
    ASSERT_EQ (actual.has_value(), expected.has_value());

    if (! expected)
        return;

    ASSERT_EQ (actual->sampleRate, expected->sampleRate);
    ASSERT_EQ (actual->buffer.getNumChannels(), expected->buffer.getNumChannels());
    ASSERT_EQ (actual->buffer.getNumSamples(), expected->buffer.getNumSamples());

    for (int channel = 0; channel < expected->buffer.getNumChannels(); ++channel)
        for (int i = 0; i < expected->buffer.getNumSamples(); ++i)
            ASSERT_EQ (bitsOf (actual->buffer.getSample (channel, i)), bitsOf (expected->buffer.getSample (channel, i)))
                << "channel " << channel << " sample " << i;
}

// Every prefix of the header either decides as the whole body does or asks for more; the bytes
// past the prefix are scrambled, so a plan that looked at them would decide differently.
TEST (WavBodyPlan, AnyHeadDecidesAsTheWholeBodyOrAsksForMore)
{
    for (const auto& body : bodies())
    {
        SCOPED_TRACE (body.name);
        const auto size = body.bytes.getSize();
        const auto whole = planWavBody (body.bytes.getData(), size, size);
        ASSERT_NE (whole.verdict, WavBodyPlan::Verdict::needMoreBytes);

        bool decidedEarly = false;

        auto seen = pattern (size, 99);

        for (size_t available = 0; available <= std::min (size, (size_t) 1000); ++available)
        {
            SCOPED_TRACE (available);

            if (available > 0)
                seen[available - 1] = body.bytes[available - 1];

            const auto plan = planWavBody (seen.getData(), available, size);

            if (plan.verdict == WavBodyPlan::Verdict::needMoreBytes)
                continue;

            decidedEarly = true;
            ASSERT_EQ (plan.verdict, whole.verdict);
            ASSERT_EQ (plan.header, whole.header);
            ASSERT_EQ (plan.dataOffset, whole.dataOffset);
            ASSERT_EQ (plan.dataBytes, whole.dataBytes);
        }

        // Only the bodies with a large chunk ahead of what the guard checks need more than 1000 bytes.
        EXPECT_EQ (decidedEarly, juce::String (body.name).contains ("past the head") == false);
    }
}

class LocalWavFiles : public ruvo::test::TempHomeTest
{
protected:
    void SetUp() override { libraryFolder().createDirectory(); }

    static juce::File put (const juce::MemoryBlock& bytes)
    {
        const auto file = libraryFolder().getChildFile ("take.wav");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }
};

TEST_F (LocalWavFiles, LoadAsTheSameBytesDecodeFromMemory)
{
    for (const auto& body : bodies())
    {
        SCOPED_TRACE (body.name);
        const auto file = put (body.bytes);
        const auto expected = decode (body.bytes);
        expectSameAudio (loadTakeAudio (file.getFullPathName(), {}, {}), expected);

        if (expected && ! juce::String (body.name).contains ("past the head"))
        {
            // Through the streamed reader itself, not the whole-file fallback.
            bool wholeFileNeeded = true;
            auto reader = createStreamedWavReader (file, wholeFileNeeded);
            ASSERT_NE (reader, nullptr);
            EXPECT_FALSE (wholeFileNeeded);
            expectSameAudio (readWholeReader (*reader), expected);
        }
    }
}

// Another program may rewrite a take while it is read: the part still in the file is read as
// it is, the rest is silence, and nothing reads past the file's end.
TEST_F (LocalWavFiles, AFileShortenedUnderAnOpenReaderReadsAsSilencePastTheCut)
{
    const auto audio = pattern (6 * 100000, 11);
    const auto body = riff ({ { "fmt ", formatChunk (1, 2, 48000, 24) }, { "data", audio } });
    const auto file = put (body);
    const auto expected = decode (body);
    ASSERT_TRUE (expected.has_value());

    bool wholeFileNeeded = false;
    auto reader = createStreamedWavReader (file, wholeFileNeeded);
    ASSERT_NE (reader, nullptr);

    const int keptFrames = 30000;
    const auto cut = (juce::int64) (body.getSize() - audio.getSize()) + 6 * keptFrames;
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (cut));
        ASSERT_TRUE (out.truncate().wasOk());
    }
    ASSERT_EQ (file.getSize(), cut);

    const auto read = readWholeReader (*reader);
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->buffer.getNumSamples(), 100000);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < keptFrames; ++i)
            ASSERT_EQ (read->buffer.getSample (channel, i), expected->buffer.getSample (channel, i)) << i;

        for (int i = keptFrames; i < 100000; ++i)
            ASSERT_EQ (read->buffer.getSample (channel, i), 0.0f) << i;
    }
}
} // namespace
