#include "FlowTestSupport.h"
#include "WritingTestSupport.h"

#include "support/TemporaryHome.h"

#include "takes/AudioDecoding.h"
#include "takes/AudioFileWriting.h"
#include "takes/OutputFormat.h"
#include "takes/TakeLoading.h"
#include "takes/TakeMetadata.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using ruvo::test::decodeWithSox;
using ruvo::test::makeObject;
using ruvo::test::readRiffInfo;
using ruvo::test::runToolForOutput;

namespace
{
/** Over-range peaks first (as after a gain of 2), then a quiet sine that differs per channel. */
juce::AudioBuffer<float> makeTestBuffer (int numChannels, int numSamples)
{
    const float peaks[] = { 1.5f, -1.5f, 0.5f, -0.25f };
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, i < 4 ? peaks[i] : 0.3f * (float) std::sin (0.01 * (channel + 1) * i));

    return buffer;
}

/** The file's header as the tools say: rate, channels, bits per sample, samples per channel. */
struct Header
{
    juce::String rate, channels, bits, samples;
};

Header readWavHeader (const juce::File& file)
{
    const auto ask = [&] (const char* option) {
        return runToolForOutput ({ "soxi", option, file.getFullPathName() }).output.trim();
    };
    return { ask ("-r"), ask ("-c"), ask ("-b"), ask ("-s") };
}

Header readFlacHeader (const juce::File& file)
{
    const auto lines = juce::StringArray::fromLines (
        runToolForOutput ({ "metaflac", "--show-sample-rate", "--show-channels", "--show-bps", "--show-total-samples",
                            file.getFullPathName() })
            .output.trim());
    return { lines[0], lines[1], lines[2], lines[3] };
}

juce::StringArray readVorbisComments (const juce::File& flacFile)
{
    return juce::StringArray::fromLines (
        runToolForOutput ({ "metaflac", "--no-utf8-convert", "--export-tags-to=-", flacFile.getFullPathName() })
            .output.trimEnd());
}

juce::String fileMagic (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] = {};
    in.read (magic, 4);
    return juce::String (magic, 4);
}

class AudioWriting : public testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return home.folder.getChildFile (name); }

    ruvo::test::TemporaryHome home;
};
} // namespace

TEST_F (AudioWriting, BufferIsWrittenAsAskedAndReadBackByIndependentTools)
{
    struct Case
    {
        const char* format;
        int requestedBits, numChannels;
        double sampleRate;
        bool flac;
        int bits;
    };

    const Case cases[] = {
        { "wav", 24, 2, 48000.0, false, 24 },  { "wav", 16, 1, 44100.0, false, 16 },
        { "FLAC", 24, 2, 48000.0, false, 24 }, { "wav", 32, 2, 96000.0, false, 24 },
        { "wav", 8, 1, 22050.0, false, 24 },   { "flac", 16, 2, 44100.0, true, 16 },
        { "flac", 24, 1, 96000.0, true, 24 },  { "flac", 20, 2, 48000.0, true, 24 },
    };

    constexpr int numSamples = 12345;
    const auto tags = metadataFromPayload (makeObject (
        { { "title", "Night" }, { "comment", "Late take" }, { "genre", "Ambient" }, { "date", "2026-12-21" } }));

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.format << ", " << c.requestedBits << " bits requested, " << c.numChannels
                                         << " channels at " << c.sampleRate);
        const auto flac = isFlacFormat (c.format);
        const auto bits = outputBitDepth (c.requestedBits);
        ASSERT_EQ (flac, c.flac);
        ASSERT_EQ (bits, c.bits);

        const auto target = file ("take-" + juce::String (index++) + outputExtension (flac));
        const auto buffer = makeTestBuffer (c.numChannels, numSamples);
        ASSERT_TRUE (writeBufferToFile (target, flac, bits, c.sampleRate, buffer, tags));

        EXPECT_EQ (fileMagic (target), flac ? "fLaC" : "RIFF");
        EXPECT_EQ (target.getFileExtension(), flac ? ".flac" : ".wav");

        const auto header = flac ? readFlacHeader (target) : readWavHeader (target);
        EXPECT_EQ (header.rate, juce::String ((int) c.sampleRate));
        EXPECT_EQ (header.channels, juce::String (c.numChannels));
        EXPECT_EQ (header.bits, juce::String (c.bits));
        EXPECT_EQ (header.samples, juce::String (numSamples));

        if (flac)
        {
            EXPECT_EQ (runToolForOutput ({ "flac", "-t", "-s", target.getFullPathName() }).exitCode, 0);
            EXPECT_EQ (readVorbisComments (target),
                       juce::StringArray (
                           { "TITLE=Night", "COMMENT=Late take", "GENRE=Ambient", "DATE=2026-12-21", "ENCODER=Ruvo" }));
        }
        else
        {
            const std::map<juce::String, juce::String> expectedInfo = { { "INAM", "Night" },
                                                                        { "CMNT", "Late take" },
                                                                        { "GENR", "Ambient" },
                                                                        { "ICRD", "2026-12-21" },
                                                                        { "ISFT", "Ruvo" } };
            EXPECT_EQ (readRiffInfo (target), expectedInfo);
        }

        // Samples: over-range values clip to full scale; the rest is the nearest step.
        const auto samples = decodeWithSox (target);
        ASSERT_EQ (samples.size(), (size_t) numSamples * (size_t) c.numChannels);
        const auto step = (juce::int64) 1 << (32 - c.bits);
        const auto fullScale = std::numeric_limits<juce::int32>::max() - (juce::int32) (step - 1);

        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            const auto at = [&] (int i) { return samples[(size_t) (i * c.numChannels + channel)]; };
            EXPECT_EQ (at (0), fullScale);
            EXPECT_EQ (at (1), std::numeric_limits<juce::int32>::min());
            EXPECT_EQ (at (2), 1 << 30);
            EXPECT_EQ (at (3), -(1 << 29));

            for (int i = 4; i < numSamples; ++i)
                ASSERT_NEAR ((double) at (i), buffer.getSample (channel, i) * 2147483648.0, (double) step / 2)
                    << "channel " << channel << " sample " << i;
        }
    }
}

TEST_F (AudioWriting, LongAndNumericTagsSurviveInBothFormats)
{
    const auto emoji = juce::String::charToString ((juce::juce_wchar) 0x1F3B5);
    const auto tags = metadataFromPayload (makeObject ({ { "title", 7 },
                                                         { "comment", juce::String::repeatedString (emoji, 1001) },
                                                         { "genre", juce::String::repeatedString ("g", 1500) } }));
    const auto thousandEmoji = juce::String::repeatedString (emoji, 1000);
    const auto thousandLetters = juce::String::repeatedString ("g", 1000);
    const auto buffer = makeTestBuffer (2, 100);

    const auto wav = file ("tags.wav");
    ASSERT_TRUE (writeBufferToFile (wav, false, 24, 48000.0, buffer, tags));
    const auto info = readRiffInfo (wav);
    const std::map<juce::String, juce::String> expectedInfo = {
        { "INAM", "7" }, { "CMNT", thousandEmoji }, { "GENR", thousandLetters }, { "ISFT", "Ruvo" }
    };
    EXPECT_EQ (info, expectedInfo);
    EXPECT_EQ (info.at ("CMNT").getNumBytesAsUTF8(), (size_t) 4000);

    const auto flac = file ("tags.flac");
    ASSERT_TRUE (writeBufferToFile (flac, true, 24, 48000.0, buffer, tags));
    EXPECT_EQ (readVorbisComments (flac), juce::StringArray (juce::String ("TITLE=7"), "COMMENT=" + thousandEmoji,
                                                             "GENRE=" + thousandLetters, "ENCODER=Ruvo"));
}

TEST_F (AudioWriting, ReaderIsCopiedWholeIntoA24BitWav)
{
    // A 16-bit stereo FLAC made by sox, as a save would find it after decoding.
    const auto source = file ("source.flac");
    ASSERT_EQ (runToolForOutput ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source.getFullPathName(), "synth",
                                   "0.5", "sine", "300", "sine", "500", "vol", "0.5" })
                   .exitCode,
               0);

    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (source.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);

    const auto target = file ("saved.wav");
    ASSERT_TRUE (writeReaderToWavFile (target, *reader, metadataFromPayload (makeObject ({ { "title", "Night" } }))));

    const auto header = readWavHeader (target);
    EXPECT_EQ (header.rate, "44100");
    EXPECT_EQ (header.channels, "2");
    EXPECT_EQ (header.bits, "24");
    EXPECT_EQ (header.samples, "22050");

    const std::map<juce::String, juce::String> expectedInfo = { { "INAM", "Night" }, { "ISFT", "Ruvo" } };
    EXPECT_EQ (readRiffInfo (target), expectedInfo);

    // 16-bit samples fit 24 bits exactly, so the copy holds the very same values.
    const auto original = decodeWithSox (source);
    EXPECT_EQ (original.size(), (size_t) 44100);
    EXPECT_TRUE (original == decodeWithSox (target));
}

namespace
{
/** A decoder that delivers its first block and then fails, as a damaged stream would. */
class FailingReader : public juce::AudioFormatReader
{
public:
    FailingReader()
        : AudioFormatReader (nullptr, "failing")
    {
        sampleRate = 48000.0;
        bitsPerSample = 24;
        lengthInSamples = 100000;
        numChannels = 1;
    }

    bool readSamples (int* const* destChannels, int, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        std::fill (destChannels[0] + startOffsetInDestBuffer, destChannels[0] + startOffsetInDestBuffer + numSamples,
                   0);
        return startSampleInFile == 0;
    }
};
} // namespace

TEST_F (AudioWriting, FailuresAreFalse)
{
    const auto tags = metadataFromPayload ({});
    const auto stereo = makeTestBuffer (2, 100);
    const auto missingFolder = file ("missing").getChildFile ("take.wav");

    EXPECT_FALSE (writeBufferToFile (missingFolder, false, 24, 48000.0, stereo, tags));
    EXPECT_FALSE (writeBufferToFile (missingFolder.withFileExtension ("flac"), true, 24, 48000.0, stereo, tags));
    EXPECT_FALSE (missingFolder.getParentDirectory().exists());

    file ("folder.wav").createDirectory();
    EXPECT_FALSE (writeBufferToFile (file ("folder.wav"), false, 24, 48000.0, stereo, tags));

    // FLAC refuses nine channels and a sample rate of 0: no writer, so false.
    EXPECT_FALSE (writeBufferToFile (file ("nine.flac"), true, 24, 48000.0, makeTestBuffer (9, 100), tags));
    EXPECT_FALSE (writeBufferToFile (file ("zero.flac"), true, 24, 0.0, stereo, tags));

    // Channel counts the framework's writers cannot handle are refused before anything is opened.
    EXPECT_FALSE (writeBufferToFile (file ("none.wav"), false, 24, 48000.0, juce::AudioBuffer<float> (0, 100), tags));
    EXPECT_FALSE (writeBufferToFile (file ("many.wav"), false, 24, 48000.0, makeTestBuffer (300, 10), tags));
    EXPECT_FALSE (file ("none.wav").exists());

    FailingReader failing;
    EXPECT_FALSE (writeReaderToWavFile (missingFolder, failing, tags));
    EXPECT_FALSE (writeReaderToWavFile (file ("partial.wav"), failing, tags));
    EXPECT_TRUE (file ("partial.wav").existsAsFile()) << "a partly written file stays";

    EXPECT_FALSE (writeRawBytes (missingFolder, juce::MemoryBlock ("abc", 3)));
}

TEST_F (AudioWriting, AFileThatCannotTakeItsLastBytesIsAFailure)
{
    // The writers write their last buffered samples and their final header only as they close:
    // a disk that fills up then must fail the write, not leave a short file reported as written.
    const auto tags = metadataFromPayload ({});
    const auto buffer = makeTestBuffer (1, 65536 + 1000);
    const auto whole = file ("whole.wav");
    ASSERT_TRUE (writeBufferToFile (whole, false, 16, 48000.0, buffer, tags));

    const struct
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
    } cases[] = {
        { "wav16.wav", [&] (const juce::File& f) { return writeBufferToFile (f, false, 16, 48000.0, buffer, tags); } },
        { "wav24.wav", [&] (const juce::File& f) { return writeBufferToFile (f, false, 24, 48000.0, buffer, tags); } },
        { "flac.flac", [&] (const juce::File& f) { return writeBufferToFile (f, true, 16, 48000.0, buffer, tags); } },
        { "reader.wav",
          [&] (const juce::File& f)
          {
              juce::WavAudioFormat wav;
              std::unique_ptr<juce::AudioFormatReader> reader (
                  wav.createReaderFor (whole.createInputStream().release(), true));
              return reader != nullptr && writeReaderToWavFile (f, *reader, tags);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto full = file (juce::String ("full-") + c.name);
        ASSERT_TRUE (c.write (full));
        const auto size = full.getSize();

        bool written = true;
        {
            const ruvo::test::FileSizeLimit limit ((rlim_t) size - 16);
            written = c.write (file (c.name));
        }
        EXPECT_FALSE (written);
        EXPECT_LT (file (c.name).getSize(), size);
    }
}

TEST_F (AudioWriting, RawBytesAreStoredUnchanged)
{
    juce::MemoryBlock bytes;

    for (int i = 0; i < 70000; ++i)
        bytes.append ("\x00\x01\xfe\xff" + (i % 4), 1);

    const auto target = file ("raw.mp3");
    ASSERT_TRUE (writeRawBytes (target, bytes));

    juce::MemoryBlock readBack;
    ASSERT_TRUE (target.loadFileAsData (readBack));
    EXPECT_EQ (readBack, bytes);
}

TEST_F (AudioWriting, UneditedPcmTakesComeBackBitForBitAtTheirOwnDepth)
{
    // Every 16-bit value; at 24 bits every 61st value and each value near the top, where a
    // scale of 2^31 - 1 loses a step.
    std::vector<juce::int32> values16, values24;

    for (int v = -32768; v < 32768; ++v)
        values16.push_back (v);

    for (int v = -(1 << 23); v < (1 << 23); v += 61)
        values24.push_back (v);

    for (int v = (1 << 23) - 5000; v < (1 << 23); ++v)
        values24.insert (values24.end(), { v, -v - 1, v - (1 << 22) });

    const struct
    {
        int bits;
        bool flac;
        const std::vector<juce::int32>& values;
    } cases[] = { { 16, false, values16 }, { 16, true, values16 }, { 24, false, values24 }, { 24, true, values24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bits << " bits, " << (c.flac ? "FLAC" : "WAV"));

        // The take as sox writes it from raw integers, decoded as a take is.
        juce::MemoryOutputStream raw;

        for (const auto v : c.values)
            raw.write (&v, (size_t) c.bits / 8); // little-endian low bytes

        const auto rawFile = file ("values.raw");
        ASSERT_TRUE (rawFile.replaceWithData (raw.getData(), raw.getDataSize()));
        const auto source = file ("source.wav");
        ASSERT_EQ (runToolForOutput ({ "sox", "-t", "raw", "-e", "signed", "-b", juce::String (c.bits), "-c", "1", "-r",
                                       "48000", rawFile.getFullPathName(), source.getFullPathName() })
                       .exitCode,
                   0);

        juce::MemoryBlock body;
        ASSERT_TRUE (source.loadFileAsData (body));
        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);
        const auto take = readWholeReader (*reader);
        ASSERT_TRUE (take.has_value());

        const auto target = file (juce::String ("written") + (c.flac ? ".flac" : ".wav"));
        ASSERT_TRUE (writeBufferToFile (target, c.flac, c.bits, 48000.0, take->buffer, metadataFromPayload ({})));

        const auto written = decodeWithSox (target);
        ASSERT_EQ (written.size(), c.values.size());

        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ (written[i], (juce::int32) ((juce::uint32) c.values[i] << (32 - c.bits)))
                << "value " << c.values[i];
    }
}

TEST_F (AudioWriting, AnExistingTargetIsWrittenFromItsFirstByte)
{
    const auto tags = metadataFromPayload ({});
    const auto buffer = makeTestBuffer (2, 1000);
    const auto old = juce::String ("23 bytes of an old file");

    // A reader of the same audio, for the save's writer.
    const auto wavSource = file ("source.wav");
    ASSERT_TRUE (writeBufferToFile (wavSource, false, 24, 48000.0, buffer, tags));
    juce::MemoryBlock sourceBytes;
    ASSERT_TRUE (wavSource.loadFileAsData (sourceBytes));

    const struct
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
    } cases[] = {
        { "buffer.wav", [&] (const juce::File& f) { return writeBufferToFile (f, false, 16, 48000.0, buffer, tags); } },
        { "buffer.flac", [&] (const juce::File& f) { return writeBufferToFile (f, true, 24, 48000.0, buffer, tags); } },
        { "reader.wav",
          [&] (const juce::File& f)
          {
              auto reader = decodeFromMemory (sourceBytes);
              return reader != nullptr && writeReaderToWavFile (f, *reader, tags);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = file (c.name);
        ASSERT_TRUE (target.replaceWithText (old));
        ASSERT_EQ (target.getSize(), 23);

        ASSERT_TRUE (c.write (target));
        EXPECT_EQ (fileMagic (target), target.hasFileExtension ("flac") ? "fLaC" : "RIFF");
        EXPECT_EQ (readWavHeader (target).samples, "1000"); // soxi reads FLAC as well
        EXPECT_EQ (decodeWithSox (target).size(), (size_t) 2000);
    }
}

namespace
{
/** The strength of one frequency in a signal (Goertzel), as an amplitude. */
double toneLevel (const std::vector<float>& samples, double frequency, double sampleRate)
{
    const auto coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
    double previous = 0.0, beforePrevious = 0.0;

    for (const auto sample : samples)
    {
        const auto current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }

    const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt (std::max (0.0, power)) / (double) samples.size();
}
} // namespace

TEST_F (AudioWriting, MultichannelVorbisTakesKeepEachChannelsMeaningInTheWrittenFile)
{
    // Each speaker gets a tone of its own; ffmpeg names the channels of every file it reads, so
    // it makes and reads the takes independently of the order inside the files.
    const struct
    {
        const char* layout;
        juce::StringArray speakers; // as ffmpeg names them, in the layout's order
        juce::StringArray flacSpeakers;
    } layouts[] = {
        { "3.0", { "FL", "FR", "FC" }, { "FL", "FR", "FC" } },
        { "5.1", { "FL", "FR", "FC", "LFE", "BL", "BR" }, { "FL", "FR", "FC", "LFE", "SL", "SR" } },
        { "6.1", { "FL", "FR", "FC", "LFE", "BC", "SL", "SR" }, { "FL", "FR", "FC", "LFE", "BC", "SL", "SR" } },
        { "7.1",
          { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" },
          { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" } },
    };

    constexpr double rate = 48000.0;
    // The encoder keeps only the lowest frequencies of an LFE channel (always the fourth here).
    const auto toneFor = [] (int speaker) { return speaker == 3 ? 60.0 : 200.0 + 150.0 * speaker; };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.layout);
        const auto numChannels = layout.speakers.size();
        juce::StringArray tones;

        for (int speaker = 0; speaker < numChannels; ++speaker)
            tones.add ("0.3*sin(2*PI*" + juce::String (toneFor (speaker)) + "*t)");

        const auto source = file ("source.ogg");
        ASSERT_EQ (
            runToolForOutput ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "aevalsrc=" + tones.joinIntoString ("|") + ":c=" + layout.layout + ":s=48000:d=1",
                                "-c:a", "libvorbis", source.getFullPathName() })
                .exitCode,
            0);

        juce::MemoryBlock body;
        ASSERT_TRUE (source.loadFileAsData (body));
        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ ((int) reader->numChannels, numChannels);
        const auto take = readWholeReader (*reader);
        ASSERT_TRUE (take.has_value());

        const auto tags = metadataFromPayload ({});
        const auto exportedWav = file ("exported.wav"), exportedFlac = file ("exported.flac"),
                   saved = file ("saved.wav");
        ASSERT_TRUE (writeBufferToFile (exportedWav, false, 24, rate, take->buffer, tags));
        ASSERT_TRUE (writeBufferToFile (exportedFlac, true, 16, rate, take->buffer, tags));
        auto savedReader = decodeFromMemory (body);
        ASSERT_TRUE (writeReaderToWavFile (saved, *savedReader, tags));

        for (const auto& written : { exportedWav, exportedFlac, saved })
        {
            SCOPED_TRACE (written.getFileName());

            // ffmpeg picks the channels out by speaker name, in the layout's order. FLAC has no
            // channel mask; ffmpeg calls its six-channel surrounds side rather than back.
            const auto& speakers = written.hasFileExtension ("flac") ? layout.flacSpeakers : layout.speakers;
            juce::StringArray pan;

            for (int speaker = 0; speaker < numChannels; ++speaker)
                pan.add ("c" + juce::String (speaker) + "=" + speakers[speaker]);

            const auto raw = file ("named.f32");
            ASSERT_EQ (runToolForOutput ({ "ffmpeg", "-v", "error", "-y", "-i", written.getFullPathName(), "-af",
                                           juce::String ("pan=") + layout.layout + "|" + pan.joinIntoString ("|"), "-f",
                                           "f32le", raw.getFullPathName() })
                           .exitCode,
                       0);

            juce::MemoryBlock bytes;
            ASSERT_TRUE (raw.loadFileAsData (bytes));
            const auto* interleaved = static_cast<const float*> (bytes.getData());
            const auto frames = bytes.getSize() / sizeof (float) / (size_t) numChannels;
            ASSERT_GT (frames, (size_t) 40000);

            for (int speaker = 0; speaker < numChannels; ++speaker)
            {
                SCOPED_TRACE (speakers[speaker]);
                std::vector<float> channel;

                for (size_t i = 4800; i < frames - 4800; ++i)
                    channel.push_back (interleaved[i * (size_t) numChannels + (size_t) speaker]);

                // Its own tone, and no other speaker's.
                for (int other = 0; other < numChannels; ++other)
                {
                    const auto level = toneLevel (channel, toneFor (other), rate);

                    if (other == speaker)
                        EXPECT_NEAR (level, 0.3, 0.1);
                    else
                        EXPECT_LT (level, 0.05) << "tone of " << speakers[other];
                }
            }
        }
    }
}
