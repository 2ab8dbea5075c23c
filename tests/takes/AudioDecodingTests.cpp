#include "TakeTestSupport.h"

#include "takes/AudioDecoding.h"
#include "takes/TakeLoading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using ruvo::test::makeTone;
using ruvo::test::readWhole;
using ruvo::test::runTool;
using ruvo::test::TempFolder;

std::optional<TakeAudio> decode (const juce::MemoryBlock& body)
{
    if (auto reader = decodeFromMemory (body))
        return readWholeReader (*reader);

    return std::nullopt;
}

/** Each variant is made at test time from the same 16-bit tone; lossless ones must give back its
    exact samples, lossy ones a tone of about the right level and length. */
struct Variant
{
    const char* name;
    const char* toneFormat; // what makeTone writes first
    juce::StringArray (*convert) (const juce::File& tone, const juce::File& out);
    bool lossless;
};

void PrintTo (const Variant& variant, std::ostream* out) { *out << variant.name; }

juce::StringArray noConversion (const juce::File&, const juce::File&) { return {}; }

juce::StringArray soxTo (const juce::File& tone, const juce::File& out, const juce::StringArray& options)
{
    juce::StringArray arguments { "sox", tone.getFullPathName() };
    arguments.addArray (options);
    arguments.add (out.getFullPathName());
    return arguments;
}

const Variant variants[] = {
    { "wav", "wav", noConversion, true },
    { "wav-24-bit", "wav",
      [] (const juce::File& t, const juce::File& o) {
          return soxTo (t, o.withFileExtension ("wav"), { "-b", "24" });
      },
      true },
    { "wav-float", "wav",
      [] (const juce::File& t, const juce::File& o) {
          return soxTo (t, o.withFileExtension ("wav"), { "-e", "floating-point", "-b", "32" });
      },
      true },
    { "wav-rf64", "wav",
      [] (const juce::File& t, const juce::File& o)
      {
          return juce::StringArray { "ffmpeg", "-loglevel", "error",
                                     "-y",     "-i",        t.getFullPathName(),
                                     "-rf64",  "always",    o.withFileExtension ("wav").getFullPathName() };
      },
      true },
    { "wav-with-tags", "wav",
      [] (const juce::File& t, const juce::File& o) {
          return soxTo (t, o.withFileExtension ("wav"), { "--comment", "Night" });
      },
      true },
    { "aiff", "aiff", noConversion, true },
    { "aifc-little-endian", "wav",
      [] (const juce::File& t, const juce::File& o)
      {
          return juce::StringArray { "ffmpeg",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-i",
                                     t.getFullPathName(),
                                     "-c:a",
                                     "pcm_s16le",
                                     "-f",
                                     "aiff",
                                     o.withFileExtension ("aifc").getFullPathName() };
      },
      true },
    { "flac", "flac", noConversion, true },
    { "ogg", "ogg", noConversion, false },
    { "mp3", "mp3", noConversion, false },
};

class EveryFormat : public ::testing::TestWithParam<Variant>
{
};

TEST_P (EveryFormat, DecodesFromMemory)
{
    const auto& variant = GetParam();
    TempFolder temp;
    const auto reference = makeTone (temp.get(), "wav", 44100, 2, 1.0);
    auto file = makeTone (temp.get(), variant.toneFormat, 44100, 2, 1.0);
    const auto converted = temp.get().getChildFile (juce::String ("converted-") + variant.name);
    const auto conversion = variant.convert (file, converted);

    if (! conversion.isEmpty())
    {
        ASSERT_TRUE (runTool (conversion)) << conversion.joinIntoString (" ");
        file = juce::File (conversion[conversion.size() - 1]);
    }

    const auto body = readWhole (file);
    const auto expected = decode (readWhole (reference));
    const auto audio = decode (body);

    ASSERT_TRUE (expected.has_value());
    ASSERT_TRUE (audio.has_value()) << variant.name;
    EXPECT_EQ (audio->sampleRate, 44100.0);
    ASSERT_EQ (audio->buffer.getNumChannels(), 2);

    if (variant.lossless)
    {
        ASSERT_EQ (audio->buffer.getNumSamples(), 44100);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 44100; ++i)
                ASSERT_EQ (audio->buffer.getSample (channel, i), expected->buffer.getSample (channel, i))
                    << "channel " << channel << " sample " << i;
    }
    else
    {
        // Encoders add a little padding; the tone is still there at about its level.
        EXPECT_GE (audio->buffer.getNumSamples(), 44100);
        EXPECT_LE (audio->buffer.getNumSamples(), 44100 + 4096);
        EXPECT_NEAR (audio->buffer.getMagnitude (0, audio->buffer.getNumSamples()), 0.5f, 0.1f);
    }
}

INSTANTIATE_TEST_SUITE_P (Takes, EveryFormat, ::testing::ValuesIn (variants),
                          [] (const auto& testInfo)
                          { return juce::String (testInfo.param.name).replaceCharacter ('-', '_').toStdString(); });

// Saved and exported takes carry a LIST INFO chunk from the framework's writer; they come back
// through the same guards when the page names them by path.
TEST (AudioDecoding, WavTaggedByTheFrameworksWriterDecodes)
{
    juce::StringPairArray tags;
    tags.set ("INAM", "Night");
    tags.set ("ISFT", "Ruvo");

    juce::MemoryBlock body;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (
            new juce::MemoryOutputStream (body, false), 48000, 2, 24, tags, 0) };
        ASSERT_NE (writer, nullptr);

        juce::AudioBuffer<float> samples (2, 480);
        for (int i = 0; i < 480; ++i)
        {
            samples.setSample (0, i, 0.5f);
            samples.setSample (1, i, -0.25f);
        }
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, 480));
    }

    ASSERT_NE (std::string (static_cast<const char*> (body.getData()), body.getSize()).find ("INFO"),
               std::string::npos);
    const auto audio = decode (body);
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->buffer.getNumSamples(), 480);
    EXPECT_EQ (audio->buffer.getSample (0, 479), 0.5f);
    EXPECT_EQ (audio->buffer.getSample (1, 0), -0.25f);
}

TEST (AudioDecoding, ErrorPagesAndNoiseAreRefusedCleanly)
{
    juce::Random random (20240601);
    juce::MemoryBlock noise (65536);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    const juce::String page =
        "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
        "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>";

    const struct
    {
        const char* name;
        juce::MemoryBlock body;
    } cases[] = {
        { "404 page", juce::MemoryBlock (page.toRawUTF8(), page.getNumBytesAsUTF8()) },
        { "JSON error", juce::MemoryBlock ("{\"error\":\"not found\"}", 21) },
        { "random bytes", noise },
        { "one byte", juce::MemoryBlock ("R", 1) },
        { "RIFF header alone", juce::MemoryBlock ("RIFF\x24\0\0\0WAVE", 12) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decodeFromMemory (c.body), nullptr);
    }
}

// A few kilobytes of FLAC that claim hours would otherwise make the loader allocate gigabytes.
TEST (AudioDecoding, ALengthNoBodyOfThisSizeCouldHoldIsRefused)
{
    TempFolder temp;
    auto body = readWhole (makeTone (temp.get(), "flac", 8000, 1, 0.5));
    ASSERT_TRUE (decode (body).has_value());

    // STREAMINFO's total sample count: the low 36 bits of the 8 big-endian bytes at offset 18.
    auto* streamInfo = static_cast<juce::uint8*> (body.getData()) + 18;
    const auto claimed = (juce::uint64) 400000000;
    auto packed = (juce::ByteOrder::bigEndianInt64 (streamInfo) & ~(juce::uint64) 0xfffffffff) | claimed;

    for (int i = 7; i >= 0; --i, packed >>= 8)
        streamInfo[i] = (juce::uint8) (packed & 0xff);

    EXPECT_EQ (decodeFromMemory (body), nullptr);
}

// Frames after damage are kept, as the reader's own resynchronising would; only whole frames
// reach it, and trailing tags do not. Damage costs the frame it lands in, the frames whose bit
// reservoir lay there and what the resynchronising makes of false headers in it: up to about six
// frames here, depending on where it lies (ffmpeg's decoder loses up to seven and a half of the
// same bytes). Everything before the damage keeps its place, and the tone goes on after it.
TEST (AudioDecoding, Mp3DamagedInTheMiddleKeepsTheFramesAfterTheDamage)
{
    TempFolder temp;
    const auto original = readWhole (makeTone (temp.get(), "mp3", 44100, 2, 2.0));
    const auto clean = decode (original);
    ASSERT_TRUE (clean.has_value());
    ASSERT_EQ (clean->buffer.getNumSamples(), 88200);
    constexpr int frame = 1152;
    std::vector<size_t> damagePlaces { original.getSize() / 2 };

    for (auto at = original.getSize() / 8; at < original.getSize() * 7 / 8; at += original.getSize() / 40)
        damagePlaces.push_back (at);

    for (const auto damageAt : damagePlaces)
    {
        SCOPED_TRACE (testing::Message() << "damage at byte " << damageAt << " of " << original.getSize());
        juce::MemoryBlock damaged (original.getData(), damageAt);
        damaged.append (std::string (700, '\x55').data(), 700);
        damaged.append (static_cast<const char*> (original.getData()) + damageAt, original.getSize() - damageAt);
        const juce::String tag = "TAG" + juce::String::repeatedString (" ", 125);
        damaged.append (tag.toRawUTF8(), 128);

        const auto audio = decode (damaged);
        ASSERT_TRUE (audio.has_value());
        const auto& take = audio->buffer;
        const auto length = take.getNumSamples();
        EXPECT_GT (length, 88200 - 7 * frame);
        EXPECT_LE (length, 88200 + 2 * frame);

        // Where the damage lies in the take, give or take a frame.
        const auto damageSample = (int) (88200.0 * (double) damageAt / (double) original.getSize());

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < damageSample - 2 * frame; ++i)
                ASSERT_EQ (take.getSample (channel, i), clean->buffer.getSample (channel, i))
                    << "before the damage, channel " << channel << " sample " << i;

            // No frame after the damage is silence or noise: each holds the tone at its level. (The
            // last frames may still fall silent: the scan counts false headers in the damage that
            // the decoding then passes over, so the take can end a little before its count.)
            for (int start = damageSample + 7 * frame; start + frame <= length - 3 * frame; start += frame)
                ASSERT_NEAR (take.getRMSLevel (channel, start, frame), 0.5f / std::sqrt (2.0f), 0.05f)
                    << "after the damage, channel " << channel << " from sample " << start;
        }
    }
}

TEST (AudioDecoding, TruncatedWavKeepsOnlyTheSamplesThatArrived)
{
    TempFolder temp;
    auto body = readWhole (makeTone (temp.get(), "wav", 8000, 1, 1.0));
    body.setSize (44 + 2 * 1000); // header and 1000 16-bit samples of 8000

    const auto audio = decode (body);
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->buffer.getNumSamples(), 1000);
}
} // namespace
