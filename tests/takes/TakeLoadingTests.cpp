/*
 * Checks how a take becomes a buffer of samples, from a list of addresses to mix, a local file in
 * the library folder or a single address, in that order of preference. Most tests write small WAV
 * files, serve them from a local HTTP server and call load, which runs loadTakeAudio on a worker
 * thread. Constant sample values make mixes exact to compare, and different lengths tell which
 * source was used. The mixer's rate tolerance is tested on TakeMixer directly, and MP3 decoding is
 * compared with ffmpeg's output for the same file.
 */
#include "LocalHttpServer.h"
#include "TakeTestSupport.h"

#include "takes/AudioDecoding.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeLoading.h"
#include "takes/TakeMixing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** loadTakeAudio on a worker thread, where the product calls it: it may fetch. */
std::optional<TakeAudio> load (const juce::String& localPath, const juce::String& address,
                               const juce::StringArray& mixAddresses)
{
    // The lambda can capture by reference because its result is returned before load ends, while
    // the arguments are still alive.
    return ruvo::test::onWorkerThread ([&] { return loadTakeAudio (localPath, address, mixAddresses); });
}

using ruvo::test::constantChannels;
using ruvo::test::LocalHttpServer;
using ruvo::test::TempFolder;
using ruvo::test::writeFloatWav;

// Checks samples from `from` up to but not including `to`, with exact equality. This suits values
// such as 0.25 and 0.125, whose sums have no rounding in binary. The ASSERT leaves only this
// helper at the first wrong sample; the calling test goes on.
void expectSamples (const TakeAudio& audio, int channel, int from, int to, float value)
{
    for (int i = from; i < to; ++i)
        ASSERT_EQ (audio.buffer.getSample (channel, i), value) << "channel " << channel << " sample " << i;
}

/** Sources written by sox as 32-bit float WAV and served over HTTP, so mixes can be checked exactly. */
class TakeMixes : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so a server that did not start is
    // not mistaken for failed loads.
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    // Writes one WAV and returns its address. The outer vector holds channels and the inner ones
    // their samples. The name is used for both file and route, so sources within a test need
    // different names.
    juce::String serve (const juce::String& name, double rate, const std::vector<std::vector<float>>& channels)
    {
        const auto file = writeFloatWav (temp.get().getChildFile (name + ".wav"), rate, channels);
        server.serveFile ("/" + name + ".wav", file);
        return server.urlFor ("/" + name + ".wav");
    }

    // Path and single address stay empty, so only the list can supply audio.
    static std::optional<TakeAudio> mix (const juce::StringArray& addresses) { return load ({}, {}, addresses); }

    // Declared before the server and so destroyed after it: the files outlast the server that
    // offers them.
    TempFolder temp;
    LocalHttpServer server;
};

// A low rate keeps the files small; 2 * rate is 16000 samples, or two seconds.
constexpr int rate = 8000;

TEST_F (TakeMixes, StereoThenLongerMonoGivesLongerStereoWithTheMonoAloneAtTheEnd)
{
    const auto stereo =
        serve ("stereo", rate, { std::vector<float> (2 * rate, 0.25f), std::vector<float> (2 * rate, -0.5f) });
    const auto mono = serve ("mono", rate, constantChannels (1, 3 * rate, 0.125f));

    const auto audio = mix ({ stereo, mono });

    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->sampleRate, rate);
    ASSERT_EQ (audio->buffer.getNumChannels(), 2);
    ASSERT_EQ (audio->buffer.getNumSamples(), 3 * rate);
    expectSamples (*audio, 0, 0, 2 * rate, 0.375f);
    expectSamples (*audio, 1, 0, 2 * rate, -0.375f);
    expectSamples (*audio, 0, 2 * rate, 3 * rate, 0.125f);
    expectSamples (*audio, 1, 2 * rate, 3 * rate, 0.125f);
}

// The same sources in the other order give another result. The mono take goes to channel 0 alone,
// so channel 1 holds just the stereo source's -0.5 and is silent once that ends. The buffer still
// grows to two channels for the second source.
TEST_F (TakeMixes, MonoFirstIsHeardInTheFirstChannelOnly)
{
    const auto mono = serve ("mono", rate, constantChannels (1, 3 * rate, 0.125f));
    const auto stereo =
        serve ("stereo", rate, { std::vector<float> (2 * rate, 0.25f), std::vector<float> (2 * rate, -0.5f) });

    const auto audio = mix ({ mono, stereo });

    ASSERT_TRUE (audio.has_value());
    ASSERT_EQ (audio->buffer.getNumChannels(), 2);
    ASSERT_EQ (audio->buffer.getNumSamples(), 3 * rate);
    expectSamples (*audio, 0, 0, 2 * rate, 0.375f);
    expectSamples (*audio, 1, 0, 2 * rate, -0.5f);
    expectSamples (*audio, 0, 2 * rate, 3 * rate, 0.125f);
    expectSamples (*audio, 1, 2 * rate, 3 * rate, 0.0f);
}

// Sources are not resampled: the first one sets the rate and the 48000 Hz one is left out without
// failing the mix. That one is also longer, 9600 samples against 4410, so the length would show if
// it had been mixed in.
TEST_F (TakeMixes, ASourceAtAnotherRateIsDroppedAndTheFirstRateKept)
{
    const auto first = serve ("first", 44100, constantChannels (1, 4410, 0.25f));
    const auto other = serve ("other", 48000, constantChannels (1, 9600, 0.5f));

    const auto audio = mix ({ first, other });

    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->sampleRate, 44100.0);
    ASSERT_EQ (audio->buffer.getNumSamples(), 4410);
    expectSamples (*audio, 0, 0, 4410, 0.25f);
}

// 1.0 + 1.0 peaks at 2.0, so the whole mix is multiplied by 0.999 / 2. 0.25 + 0.25 peaks at 0.5,
// below the limit, and stays as it is.
TEST_F (TakeMixes, FullScaleSourcesAreScaledToJustBelowFullScaleButQuietOnesAreNotRaised)
{
    const auto loud = serve ("loud", rate, constantChannels (1, rate, 1.0f));
    const auto quiet = serve ("quiet", rate, constantChannels (1, rate, 0.25f));

    const auto loudMix = mix ({ loud, loud });
    ASSERT_TRUE (loudMix.has_value());
    EXPECT_FLOAT_EQ (loudMix->buffer.getMagnitude (0, rate), 0.999f);
    // The expected value is written as sum times gain, because expectSamples compares exactly and
    // a plain 0.999f might differ in its last bit.
    expectSamples (*loudMix, 0, 0, rate, 2.0f * (0.999f / 2.0f));

    const auto quietMix = mix ({ quiet, quiet });
    ASSERT_TRUE (quietMix.has_value());
    expectSamples (*quietMix, 0, 0, rate, 0.5f);
}

TEST_F (TakeMixes, UnusableSourcesAreSkippedAndAMixOfNoneFails)
{
    // A successful answer with an empty body, which is a different failure from the missing route
    // below.
    server.serve ("/empty", { 200, {}, LocalHttpServer::Behaviour::complete });
    const auto good = serve ("good", rate, constantChannels (1, rate, 0.25f));
    const auto missing = server.urlFor ("/missing.wav");
    const auto empty = server.urlFor ("/empty");
    const auto refused = "http://127.0.0.1:1/take.wav";

    // The usable source comes last, so three failures in a row must not end the mix, and the first
    // source that works decides its format.
    const auto audio = mix ({ missing, empty, refused, good });
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->buffer.getNumSamples(), rate);
    expectSamples (*audio, 0, 0, rate, 0.25f);

    EXPECT_FALSE (mix ({ missing, empty, refused }).has_value());

    // A mix list wins over the single address and the local path.
    const auto other = serve ("other", rate, constantChannels (1, 2 * rate, 0.5f));
    // The lengths tell the sources apart: the mix entry has 8000 samples and the single address
    // 16000.
    const auto viaMix = load ("/nowhere.wav", other, { good });
    ASSERT_TRUE (viaMix.has_value());
    EXPECT_EQ (viaMix->buffer.getNumSamples(), rate);
}

// Builds a take in memory, which allows rates that a WAV header cannot hold.
TakeAudio constantTake (double sampleRate, int channels, int samples, float value)
{
    TakeAudio take;
    take.sampleRate = sampleRate;
    take.buffer.setSize (channels, samples);
    for (int c = 0; c < channels; ++c)
        take.buffer.clear (c, 0, samples);
    // getWritePointer also marks the buffer as no longer clear; JUCE treats a buffer marked clear
    // as silence when it is added to another.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (take.buffer.getWritePointer (c), value, samples);
    return take;
}

// Files only carry whole-hertz rates, so the half-hertz tolerance is checked on the mixer itself.
TEST (TakeMixer, RatesWithinHalfAHertzOfTheFirstAreMixed)
{
    // The limit itself still counts as equal: 48000.5 is exactly 0.5 Hz away and is mixed, while
    // 48000.6 is not. 47999.6 checks the same tolerance below the first rate.
    const struct
    {
        double secondRate;
        bool mixed;
    } cases[] = { { 48000.0, true }, { 48000.4, true },  { 47999.6, true },
                  { 48000.5, true }, { 48000.6, false }, { 47999.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secondRate);
        TakeMixer mixer;
        ASSERT_TRUE (mixer.add (constantTake (48000.0, 1, 10, 0.25f)));
        // add reports whether the take was used; a refused one leaves the mix as it was.
        EXPECT_EQ (mixer.add (constantTake (c.secondRate, 1, 10, 0.25f)), c.mixed);

        const auto audio = mixer.finish();
        ASSERT_TRUE (audio.has_value());
        // The first take's rate is kept unchanged, not averaged with a second one at 48000.4.
        EXPECT_EQ (audio->sampleRate, 48000.0);
        // Two takes of 0.25 add up to 0.5; if the second was refused, the first stays alone at
        // 0.25.
        EXPECT_EQ (audio->buffer.getSample (0, 0), c.mixed ? 0.5f : 0.25f);
    }

    // A peak of exactly 0.999 is not above the limit, so the sample must come back bit for bit,
    // without scaling.
    TakeMixer exactlyAtPeak;
    exactlyAtPeak.add (constantTake (48000.0, 1, 10, 0.999f));
    EXPECT_EQ (exactlyAtPeak.finish()->buffer.getSample (0, 0), 0.999f);

    // A mixer that was given no take has no rate or length to offer, so it returns no audio.
    EXPECT_FALSE (TakeMixer().finish().has_value());
}

/** Local files: the library folder lives under a temporary HOME. */
class TakeLocalFiles : public ruvo::test::TempHomeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        // This also creates the library folder itself, which must exist before a test can put a
        // pipe or a link into it.
        libraryFolder().getChildFile ("a/b").createDirectory();
        address = server.urlFor ("/take.wav");
        // The served take has 100 samples and the usable local ones 300, so the length of the
        // result tells which of them was loaded. served.wav lies outside the library folder.
        server.serveFile ("/take.wav",
                          writeFloatWav (home().getChildFile ("served.wav"), rate, constantChannels (1, 100, 0.5f)));
    }

    /** A one-channel take of `samples` samples of 0.25 at `file`. */
    static juce::File localTake (const juce::File& file, int samples)
    {
        // Folders such as .takes or elsewhere do not exist yet when a test asks for a file in
        // them.
        file.getParentDirectory().createDirectory();
        return writeFloatWav (file, rate, constantChannels (1, samples, 0.25f));
    }

    LocalHttpServer server;
    juce::String address;
};

// A usable address is passed as well, so 300 samples show that the local file is preferred to it.
TEST_F (TakeLocalFiles, AFileInsideTheLibraryFolderIsUsedAtAnyDepth)
{
    for (const auto* relative : { "take.wav", "a/take.wav", "a/b/take.wav", ".takes/take.wav" })
    {
        SCOPED_TRACE (relative);
        const auto file = localTake (libraryFolder().getChildFile (relative), 300);
        const auto audio = load (file.getFullPathName(), address, {});
        ASSERT_TRUE (audio.has_value());
        EXPECT_EQ (audio->buffer.getNumSamples(), 300);
    }
}

TEST_F (TakeLocalFiles, PathsThatAreNotUsableFilesInsideTheLibraryFallBackToTheAddress)
{
    const auto outside = localTake (home().getChildFile ("elsewhere/take.wav"), 300);
    // The path of this folder starts with the same text as the library's, Music/Ruvo, so a plain
    // prefix comparison would wrongly take the file as inside.
    const auto beside = localTake (home().getChildFile ("Music/Ruvo-other/take.wav"), 300);
    const auto fifo = libraryFolder().getChildFile ("fifo.wav");
    // Pipe and link both lie inside the library, so their location alone does not rule them out;
    // the kind of file has to be checked before it is opened.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (libraryFolder().getChildFile ("null.wav"), false));

    // The path with "/../../" starts inside the library but leads to the existing take in
    // elsewhere, so loading it unresolved would give 300 samples instead of the served 100.
    const juce::String paths[] = {
        outside.getFullPathName(),
        beside.getFullPathName(),
        libraryFolder().getFullPathName() + "/../../elsewhere/take.wav",
        libraryFolder().getChildFile ("missing.wav").getFullPathName(),
        libraryFolder().getChildFile ("a").getFullPathName(), // a folder
        libraryFolder().getFullPathName(),
        "Music/Ruvo/take.wav", // not absolute
        "",
        fifo.getFullPathName(),                                      // opening it would wait for a writer forever
        libraryFolder().getChildFile ("null.wav").getFullPathName(), // a link to a device
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        // Called through std::async instead of load, so that the wait can be given a time limit.
        auto pending = std::async (std::launch::async, [&] { return loadTakeAudio (path, address, {}); });

        // A future from std::async waits for its thread when destroyed, so a stuck load has to be
        // released before the test can end. O_NONBLOCK keeps this open from blocking too: with no
        // reader on the pipe it fails at once.
        if (pending.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            // Give the blocked open its writer, so that the test ends with a failure, not a hang.
            ::close (::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the load hung";
        }

        const auto audio = pending.get();
        ASSERT_TRUE (audio.has_value());
        EXPECT_EQ (audio->buffer.getNumSamples(), 100); // the served take
    }
}

// Falling back to the address is for paths that name no usable file. Once a file in the library is
// chosen, failing to decode it is final.
TEST_F (TakeLocalFiles, AnUndecodableFileInsideTheLibraryFailsEvenWithAUsableAddress)
{
    const auto broken = libraryFolder().getChildFile ("a/broken.wav");
    broken.replaceWithText ("not audio at all");
    EXPECT_FALSE (load (broken.getFullPathName(), address, {}).has_value());

    // A name no format claims is as undecodable as bad bytes.
    const auto unnamed = localTake (libraryFolder().getChildFile ("take.wav"), 300);
    // The bytes are those of a good WAV and only the extension changes, so the failure comes from
    // the name.
    const auto renamed = libraryFolder().getChildFile ("take.bin");
    ASSERT_TRUE (unnamed.moveFileTo (renamed));
    EXPECT_FALSE (load (renamed.getFullPathName(), address, {}).has_value());
}

TEST_F (TakeLocalFiles, TheSingleAddressMustBeAllowedAndDecodable)
{
    server.serve ("/empty", { 200, {}, LocalHttpServer::Behaviour::complete });

    // Shows first that the address works, so the next failure is due to the host's spelling alone.
    EXPECT_TRUE (load ({}, address, {}).has_value());
    EXPECT_FALSE (load ({}, address.replace ("localhost", "127.0.0.1"), {}).has_value());
    EXPECT_FALSE (load ({}, server.urlFor ("/missing.wav"), {}).has_value());
    EXPECT_FALSE (load ({}, server.urlFor ("/empty"), {}).has_value());
    EXPECT_FALSE (load ({}, {}, {}).has_value());
}
} // namespace

namespace
{
/** MP3 takes as encoders write them, loaded from a file in the library and over HTTP, against
    ffmpeg's decoder of the same bytes: the length (gapless, as both read the LAME header) and
    every sample. */
class Mp3Takes : public ruvo::test::TempHomeTest
{
protected:
    LocalHttpServer server;
};

// Each encoding is checked three ways: its length against ffmpeg's and the source's, its samples
// against ffmpeg's, and blocks read at scattered positions against the whole take.
TEST_F (Mp3Takes, EveryEncodingLoadsAtItsTrueLengthWithItsOwnSamplesReadInBlocks)
{
    const struct
    {
        const char* name;
        int rate, channels;
        double seconds;
        const char* lame; // options
        bool quietStart;  // a VBR stream whose first frame is small
        // Most rows leave this out and get true. It is false where the stream carries no LAME
        // header, which changes the length to expect.
        bool lameHeader = true;
    } cases[] = {
        { "CBR 128 kb/s", 44100, 2, 3.0, "-b 128", false },
        { "CBR without a LAME header", 44100, 2, 3.0, "-b 128 -t", false, false },
        { "VBR -V2 of 10 s", 44100, 2, 10.03, "-V2", true },
        { "VBR -V2 of 10 s starting loud", 44100, 2, 10.03, "-V2", false },
        { "VBR -V2 of 1.04 s", 44100, 1, 1.04, "-V2", true },
        { "VBR -V0 at 48 kHz", 48000, 2, 2.5, "-V0", true },
        { "ABR 160 kb/s", 44100, 2, 3.0, "--abr 160", true },
        { "MPEG-2 at 22.05 kHz", 22050, 2, 2.0, "-V2", false },
        { "MPEG-2 at 24 kHz", 24000, 1, 2.0, "-b 64", false },
        { "MPEG-2 at 16 kHz", 16000, 2, 2.0, "--abr 48", true },
        { "MPEG-2.5 at 11.025 kHz", 11025, 1, 2.0, "-V2", false },
        { "MPEG-2.5 at 12 kHz", 12000, 2, 2.0, "-b 32", false },
        { "MPEG-2.5 at 8 kHz, -V2", 8000, 1, 2.0, "-V2", true },
        { "MPEG-2.5 at 8 kb/s, frames too small for a LAME header", 8000, 1, 2.0, "-b 8", true, false },
    };

    const auto library = libraryFolder();
    ASSERT_TRUE (library.createDirectory());
    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case names contain spaces and slashes, so files and routes are numbered instead.
        const auto stem = "take-" + juce::String (index++);
        const auto wav = library.getChildFile (stem + ".wav");
        const auto mp3 = library.getChildFile (stem + ".mp3");

        // A chirp, so that audio from any other place in the stream would differ.
        juce::StringArray sox { "sox",
                                "-n",
                                "-r",
                                juce::String (c.rate),
                                "-c",
                                juce::String (c.channels),
                                "-b",
                                "16",
                                wav.getFullPathName(),
                                "synth",
                                juce::String (c.seconds),
                                "sine",
                                "100-" + juce::String (c.rate / 4),
                                "vol",
                                "0.5" };

        // Fades in over a third of the take, for example 1 s of 3 s, so the encoder has little to
        // store in its first frames.
        if (c.quietStart)
            sox.addArray ({ "fade", "q", juce::String (c.seconds / 3) });

        ASSERT_TRUE (ruvo::test::runTool (sox));
        juce::StringArray lame { "lame", "--quiet" };
        // Splits the options at spaces into separate arguments: "-b 128 -t" becomes three.
        lame.addTokens (c.lame, " ", "");
        lame.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });
        ASSERT_TRUE (ruvo::test::runTool (lame));

        const auto reference = ruvo::test::decodeWithFfmpeg (mp3);
        // ffmpeg's samples are interleaved, so the total is divided by the channel count: 264,600
        // floats of stereo are 132,300 samples per channel.
        const auto referenceLength = (int) (reference.size() / (size_t) c.channels);
        // An empty reference would leave the comparison below with nothing to check.
        ASSERT_GT (referenceLength, 0);
        server.serveFile ("/" + stem + ".mp3", mp3);

        // Both loads happen here, before the loop below, whose variable hides the load function.
        const struct
        {
            const char* from;
            std::optional<TakeAudio> audio;
        } loads[] = {
            { "file", load (mp3.getFullPathName(), {}, {}) },
            { "HTTP", load ({}, server.urlFor ("/" + stem + ".mp3"), {}) },
        };

        for (const auto& load : loads)
        {
            SCOPED_TRACE (load.from);
            ASSERT_TRUE (load.audio.has_value());
            const auto& buffer = load.audio->buffer;
            EXPECT_EQ (load.audio->sampleRate, (double) c.rate);
            ASSERT_EQ (buffer.getNumChannels(), c.channels);
            EXPECT_EQ (buffer.getNumSamples(), referenceLength);

            // The source's own length, as the encoder was given it, within one frame. Without
            // a LAME header nothing says where the encoder's delay and padding lie, so every
            // frame is audio.
            const auto sourceLength = std::round (c.seconds * c.rate);
            // A Layer III frame holds 1152 samples in MPEG-1, which covers 32 kHz and up, and 576
            // in MPEG-2 and 2.5.
            const auto frame = c.rate >= 32000 ? 1152 : 576;

            // Without the header the extra samples at both ends stay in, so the take may only be
            // longer: 3 s at 44100 Hz is 132,300 samples, and anything from there to below 135,756
            // passes.
            if (c.lameHeader)
                EXPECT_NEAR (buffer.getNumSamples(), sourceLength, frame);
            else
                EXPECT_TRUE (buffer.getNumSamples() >= sourceLength &&
                             buffer.getNumSamples() < sourceLength + 3 * frame)
                    << buffer.getNumSamples();

            float largestDifference = 0.0f;
            // A wrong length does not stop the test above, so the comparison keeps to the samples
            // that both decoders have.
            const auto common = juce::jmin (buffer.getNumSamples(), referenceLength);

            for (int channel = 0; channel < c.channels; ++channel)
                for (int i = 0; i < common; ++i)
                {
                    // In the interleaved reference, sample 5 of channel 1 of a stereo take is at 5
                    // * 2 + 1 = 11.
                    const auto d =
                        std::abs (buffer.getSample (channel, i) - reference[(size_t) (i * c.channels + channel)]);
                    largestDifference = std::max (largestDifference, d);
                }

            // Two decoders round differently, so a small difference is allowed; samples from
            // another place in the chirp would be far outside it.
            EXPECT_LT (largestDifference, 1.0e-4f);
        }

        // Blocks read out of order, across frame boundaries and over the end, hold the samples
        // at their place (the decoder restarts a few frames ahead of a seek, so the last bits
        // may differ) and silence past the end.
        const auto& whole = loads[0].audio->buffer;
        // Declared before the reader, so the bytes outlive it.
        const auto body = ruvo::test::readWhole (mp3);
        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);

        // The order forces seeks backwards and forwards. The first block starts 700 samples before
        // the end, so its other 3300 must be silent; starting at 1 after the middle needs a jump
        // back to just past the beginning.
        for (const auto start : { whole.getNumSamples() - 700, 0, whole.getNumSamples() / 2 + 333, 1 })
        {
            SCOPED_TRACE (start);
            constexpr int blockLength = 4000;
            // The constructor leaves the samples undefined and they are not cleared here, so
            // silence past the end has to be written by the reader.
            juce::AudioBuffer<float> block (c.channels, blockLength);
            reader->read (&block, 0, blockLength, start, true, true);

            for (int channel = 0; channel < c.channels; ++channel)
                for (int i = 0; i < blockLength; ++i)
                    ASSERT_NEAR (block.getSample (channel, i),
                                 start + i < whole.getNumSamples() ? whole.getSample (channel, start + i) : 0.0f,
                                 1.0e-5f)
                        << "channel " << channel << " sample " << start + i;
        }
    }
}
} // namespace
