#include "LocalHttpServer.h"
#include "TakeTestSupport.h"

#include "takes/LibraryFolder.h"
#include "takes/TakeLoading.h"
#include "takes/TakeMixing.h"

#include <gtest/gtest.h>

namespace
{
/** loadTakeAudio on a worker thread, where the product calls it: it may fetch. */
std::optional<TakeAudio> load (const juce::String& localPath, const juce::String& address,
                               const juce::StringArray& mixAddresses)
{
    return ruvo::test::onWorkerThread ([&] { return loadTakeAudio (localPath, address, mixAddresses); });
}

using ruvo::test::constantChannels;
using ruvo::test::LocalHttpServer;
using ruvo::test::TempFolder;
using ruvo::test::writeFloatWav;

void expectSamples (const TakeAudio& audio, int channel, int from, int to, float value)
{
    for (int i = from; i < to; ++i)
        ASSERT_EQ (audio.buffer.getSample (channel, i), value) << "channel " << channel << " sample " << i;
}

/** Sources written by sox as 32-bit float WAV and served over HTTP, so mixes can be checked exactly. */
class TakeMixes : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    juce::String serve (const juce::String& name, double rate, const std::vector<std::vector<float>>& channels)
    {
        const auto file = writeFloatWav (temp.get().getChildFile (name + ".wav"), rate, channels);
        server.serveFile ("/" + name + ".wav", file);
        return server.urlFor ("/" + name + ".wav");
    }

    static std::optional<TakeAudio> mix (const juce::StringArray& addresses) { return load ({}, {}, addresses); }

    TempFolder temp;
    LocalHttpServer server;
};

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

TEST_F (TakeMixes, FullScaleSourcesAreScaledToJustBelowFullScaleButQuietOnesAreNotRaised)
{
    const auto loud = serve ("loud", rate, constantChannels (1, rate, 1.0f));
    const auto quiet = serve ("quiet", rate, constantChannels (1, rate, 0.25f));

    const auto loudMix = mix ({ loud, loud });
    ASSERT_TRUE (loudMix.has_value());
    EXPECT_FLOAT_EQ (loudMix->buffer.getMagnitude (0, rate), 0.999f);
    expectSamples (*loudMix, 0, 0, rate, 2.0f * (0.999f / 2.0f));

    const auto quietMix = mix ({ quiet, quiet });
    ASSERT_TRUE (quietMix.has_value());
    expectSamples (*quietMix, 0, 0, rate, 0.5f);
}

TEST_F (TakeMixes, UnusableSourcesAreSkippedAndAMixOfNoneFails)
{
    server.serve ("/empty", { 200, {}, LocalHttpServer::Behaviour::complete });
    const auto good = serve ("good", rate, constantChannels (1, rate, 0.25f));
    const auto missing = server.urlFor ("/missing.wav");
    const auto empty = server.urlFor ("/empty");
    const auto refused = "http://127.0.0.1:1/take.wav";

    const auto audio = mix ({ missing, empty, refused, good });
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->buffer.getNumSamples(), rate);
    expectSamples (*audio, 0, 0, rate, 0.25f);

    EXPECT_FALSE (mix ({ missing, empty, refused }).has_value());

    // A mix list wins over the single address and the local path.
    const auto other = serve ("other", rate, constantChannels (1, 2 * rate, 0.5f));
    const auto viaMix = load ("/nowhere.wav", other, { good });
    ASSERT_TRUE (viaMix.has_value());
    EXPECT_EQ (viaMix->buffer.getNumSamples(), rate);
}

TakeAudio constantTake (double sampleRate, int channels, int samples, float value)
{
    TakeAudio take;
    take.sampleRate = sampleRate;
    take.buffer.setSize (channels, samples);
    for (int c = 0; c < channels; ++c)
        take.buffer.clear (c, 0, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (take.buffer.getWritePointer (c), value, samples);
    return take;
}

// Files only carry whole-hertz rates, so the half-hertz tolerance is checked on the mixer itself.
TEST (TakeMixer, RatesWithinHalfAHertzOfTheFirstAreMixed)
{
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
        EXPECT_EQ (mixer.add (constantTake (c.secondRate, 1, 10, 0.25f)), c.mixed);

        const auto audio = mixer.finish();
        ASSERT_TRUE (audio.has_value());
        EXPECT_EQ (audio->sampleRate, 48000.0);
        EXPECT_EQ (audio->buffer.getSample (0, 0), c.mixed ? 0.5f : 0.25f);
    }

    TakeMixer exactlyAtPeak;
    exactlyAtPeak.add (constantTake (48000.0, 1, 10, 0.999f));
    EXPECT_EQ (exactlyAtPeak.finish()->buffer.getSample (0, 0), 0.999f);

    EXPECT_FALSE (TakeMixer().finish().has_value());
}

/** Local files: the library folder lives under a temporary HOME. */
class TakeLocalFiles : public ruvo::test::TempHomeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        libraryFolder().getChildFile ("a/b").createDirectory();
        address = server.urlFor ("/take.wav");
        server.serveFile ("/take.wav",
                          writeFloatWav (home().getChildFile ("served.wav"), rate, constantChannels (1, 100, 0.5f)));
    }

    /** A one-channel take of `samples` samples of 0.25 at `file`. */
    static juce::File localTake (const juce::File& file, int samples)
    {
        file.getParentDirectory().createDirectory();
        return writeFloatWav (file, rate, constantChannels (1, samples, 0.25f));
    }

    LocalHttpServer server;
    juce::String address;
};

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
    const auto beside = localTake (home().getChildFile ("Music/Ruvo-other/take.wav"), 300);

    const juce::String paths[] = {
        outside.getFullPathName(),
        beside.getFullPathName(),
        libraryFolder().getFullPathName() + "/../../elsewhere/take.wav",
        libraryFolder().getChildFile ("missing.wav").getFullPathName(),
        libraryFolder().getChildFile ("a").getFullPathName(), // a folder
        libraryFolder().getFullPathName(),
        "Music/Ruvo/take.wav", // not absolute
        "",
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        const auto audio = load (path, address, {});
        ASSERT_TRUE (audio.has_value());
        EXPECT_EQ (audio->buffer.getNumSamples(), 100); // the served take
    }
}

TEST_F (TakeLocalFiles, AnUndecodableFileInsideTheLibraryFailsEvenWithAUsableAddress)
{
    const auto broken = libraryFolder().getChildFile ("a/broken.wav");
    broken.replaceWithText ("not audio at all");
    EXPECT_FALSE (load (broken.getFullPathName(), address, {}).has_value());

    // A name no format claims is as undecodable as bad bytes.
    const auto unnamed = localTake (libraryFolder().getChildFile ("take.wav"), 300);
    const auto renamed = libraryFolder().getChildFile ("take.bin");
    ASSERT_TRUE (unnamed.moveFileTo (renamed));
    EXPECT_FALSE (load (renamed.getFullPathName(), address, {}).has_value());
}

TEST_F (TakeLocalFiles, TheSingleAddressMustBeAllowedAndDecodable)
{
    server.serve ("/empty", { 200, {}, LocalHttpServer::Behaviour::complete });

    EXPECT_TRUE (load ({}, address, {}).has_value());
    EXPECT_FALSE (load ({}, address.replace ("localhost", "127.0.0.1"), {}).has_value());
    EXPECT_FALSE (load ({}, server.urlFor ("/missing.wav"), {}).has_value());
    EXPECT_FALSE (load ({}, server.urlFor ("/empty"), {}).has_value());
    EXPECT_FALSE (load ({}, {}, {}).has_value());
}
} // namespace
