/*
 * Feeds small synthetic takes through renderEdits and compares the result with values worked out
 * here, mostly by exact float equality. The helpers build a take from a function of channel and
 * index; a test then sets the TakeEdits fields it is about and leaves the others at their
 * defaults. renderEdits changes the take in place, so a test that needs the original samples
 * copies the buffer before the call. Together the tests pin down the order trim, reverse, fade,
 * mono, speed, gain. No state passes from one test to another.
 */
#include "takes/RenderEdits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Kept in double precision because the fade gains are compared exactly: a shorter constant could
// round to a different float.
constexpr double halfPi = 1.5707963267948966;

// Sets every sample, since setSize alone does not promise cleared memory.
TakeAudio makeTake (int numChannels, int numSamples, double sampleRate,
                    const std::function<float (int channel, int index)>& sample)
{
    TakeAudio take;
    take.sampleRate = sampleRate;
    take.buffer.setSize (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            take.buffer.setSample (channel, i, sample (channel, i));

    return take;
}

/** Channel 0 counts 1, 2, 3 ...; channel 1 the same, negated: every sample names its origin. */
TakeAudio makeRamp (int numSamples, double sampleRate)
{
    // Counting from 1 keeps 0 out of the ramp, so silence can't pass for a kept sample. Floats
    // hold whole numbers exactly up to 2^24, far above the 48000 used here.
    return makeTake (2, numSamples, sampleRate,
                     [] (int channel, int i) { return (float) (i + 1) * (channel == 0 ? 1.0f : -1.0f); });
}

TakeAudio makeConstant (int numChannels, int numSamples, double sampleRate, float value)
{
    return makeTake (numChannels, numSamples, sampleRate, [value] (int, int) { return value; });
}

// Gain of a fade at `step`, rounded to float only at the end. Step 0 gives 0, and step 240 of 480
// gives sin (pi / 4), about 0.7071. The callers stop at fadeLength - 1, so a fade never quite
// reaches 1 within its own length. fadeLength must not be 0; the callers' range checks rule that
// out.
float quarterSine (juce::int64 step, juce::int64 fadeLength)
{
    return (float) std::sin ((double) step / (double) fadeLength * halfPi);
}

// Stricter than comparing with ==: the bytes must match, so 0.0 and -0.0 count as different. The
// shapes are compared first, which keeps memcmp inside both buffers.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
    {
        const auto bytes = sizeof (float) * (size_t) a.getNumSamples();

        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), bytes) != 0)
            return false;
    }

    return true;
}
} // namespace

TEST (RenderEdits, TrimKeepsTheRoundedWindowAndReverseTurnsAroundExactlyThat)
{
    struct Case
    {
        const char* name;
        double start, end;
        bool reverse;
        // Both in samples: the zero-based index in the source where the window begins, and its
        // size. With "halves round away from zero", positions 0.5 and 2.5 become 1 and 3, so 2
        // samples stay. An offset of 1.0e-6 s is 0.048 of a sample and rounds onto the start, yet
        // one sample must remain.
        int firstKept, length;
    };

    // One second at 48 kHz. Reversed windows lie before, across and beyond their own length,
    // since the trimmed window is reversed while it moves to the front.
    const Case cases[] = {
        { "a quarter to three quarters", 0.25, 0.75, false, 12000, 24000 },
        { "neutral", 0.0, 0.0, false, 0, 48000 },
        { "end equal to start runs to the end", 0.5, 0.5, false, 24000, 24000 },
        { "end before start runs to the end", 0.5, 0.25, false, 24000, 24000 },
        { "end beyond the audio is cut", 0.5, 10.0, false, 24000, 24000 },
        { "negative start is 0", -1.0, 0.5, false, 0, 24000 },
        { "negative start with the neutral end keeps everything", -1.0, 0.0, false, 0, 48000 },
        { "negative start with an end before 0 keeps everything", -1.0, -0.5, false, 0, 48000 },
        { "end rounding onto the start keeps one sample", 0.5, 0.5 + 1.0e-6, false, 24000, 1 },
        { "halves round away from zero", 0.5 / 48000.0, 2.5 / 48000.0, false, 1, 2 },
        { "last sample", 47999.0 / 48000.0, 0.0, false, 47999, 1 },
        { "reversed whole take", 0.0, 0.0, true, 0, 48000 },
        { "reversed window at the start", 0.0, 0.3, true, 0, 14400 },
        { "reversed window starting inside its length", 0.2, 0.7, true, 9600, 24000 },
        { "reversed window starting at its length", 0.5, 0.0, true, 24000, 24000 },
        { "reversed window starting beyond its length", 0.7, 0.9, true, 33600, 9600 },
        { "reversed single sample", 0.3, 0.3 + 1.0e-6, true, 14400, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto take = makeRamp (48000, 48000.0);
        TakeEdits edits;
        edits.start = c.start;
        edits.end = c.end;
        edits.reverse = c.reverse;
        renderEdits (take, edits);

        ASSERT_EQ (take.buffer.getNumChannels(), 2);
        // Stops the case on a wrong length, since the loop below would otherwise read outside the
        // buffer.
        ASSERT_EQ (take.buffer.getNumSamples(), c.length);
        EXPECT_EQ (take.sampleRate, 48000.0);

        for (int i = 0; i < c.length; ++i)
        {
            // Source index n holds n + 1. Forwards, output i comes from firstKept + i; reversed,
            // from firstKept + length - 1 - i. For the window 0.2 to 0.7 the reversed clip
            // therefore starts at 9600 + 24000 = 33600. Reversing the whole take before trimming
            // would start it at 38400 instead.
            const auto expected = (float) (c.reverse ? c.firstKept + c.length - i : c.firstKept + i + 1);
            ASSERT_EQ (take.buffer.getSample (0, i), expected) << "sample " << i;
            ASSERT_EQ (take.buffer.getSample (1, i), -expected) << "sample " << i;
        }
    }
}

TEST (RenderEdits, StartAtOrPastTheEndGivesOneSilentSampleReadFromNowhere)
{
    // The audio sits in a larger block whose samples after the end are a marker, so reading
    // past the buffer would show up in the result.
    constexpr int numSamples = 8;
    std::vector<float> storage (numSamples + 8, 99.0f);

    for (int i = 0; i < numSamples; ++i)
        storage[(size_t) i] = 0.5f;

    const struct
    {
        // In seconds. The audio lasts exactly one, so a start of 1.0 is the first position past
        // the end. The values of 1.0e300 give sample positions that no integer type can hold, so
        // they must be limited before any conversion.
        double start, end;
    } cases[] = { { 1.0, 0.0 }, { 1.5, 0.0 }, { 1000.0, 0.0 }, { 1.0e300, 0.0 },
                  { 1.0, 3.0 }, { 7.0, 9.0 }, { 1.5, 1.0e300 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.start << ", end " << c.end);
        float* channels[] = { storage.data() };
        TakeAudio take;
        take.sampleRate = numSamples; // one second of audio
        // This buffer refers to `storage` without owning or copying it, which is what places the
        // 99.0 markers directly behind its last sample. `storage` must outlive the take.
        take.buffer = juce::AudioBuffer<float> (channels, 1, numSamples);

        TakeEdits edits;
        edits.start = c.start;
        edits.end = c.end;
        renderEdits (take, edits);

        // A result of 0.5 would mean that real audio was kept, 99.0 that the read went past the
        // end.
        ASSERT_EQ (take.buffer.getNumSamples(), 1);
        EXPECT_EQ (take.buffer.getSample (0, 0), 0.0f);
    }
}

TEST (RenderEdits, FadesFollowTheQuarterSineExactly)
{
    struct Case
    {
        const char* name;
        int length;
        double fadeIn, fadeOut;
        // In samples, after rounding and fitting to the clip. Two fades of 1000 in a clip of 1500
        // leave the fade-in whole and the fade-out only the last 500, with its curve spread over
        // 500 and not cut out of 1000. A fade-out of 5000 on 300 samples shrinks to 300.
        int expectedFadeIn, expectedFadeOut;
    };

    // At 1000 Hz, so a millisecond is a sample.
    const Case cases[] = {
        { "fade-in wins where the fades overlap", 1500, 1.0, 1.0, 1000, 500 },
        { "fades apart leave the middle alone", 1000, 0.1, 0.2, 100, 200 },
        { "a one-sample fade-in", 1000, 0.001, 0.0, 1, 0 },
        { "lengths round half away from zero", 1000, 0.0025, 0.0015, 3, 2 },
        { "a fade-out longer than the clip covers it", 300, 0.0, 5.0, 0, 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto take = makeConstant (2, c.length, 1000.0, 1.0f);
        TakeEdits edits;
        edits.fadeIn = c.fadeIn;
        edits.fadeOut = c.fadeOut;
        renderEdits (take, edits);

        ASSERT_EQ (take.buffer.getNumSamples(), c.length);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < c.length; ++i)
            {
                auto expected = 1.0f;

                // The fade-in is tested first, so it wins any overlap. The fade-out counts back
                // from the end: with 1000 samples and a fade of 200, sample 800 is step 199 and
                // sample 999 is step 0, which is silent.
                if (i < c.expectedFadeIn)
                    expected = quarterSine (i, c.expectedFadeIn);
                else if (i >= c.length - c.expectedFadeOut)
                    expected = quarterSine (c.length - 1 - i, c.expectedFadeOut);

                ASSERT_EQ (take.buffer.getSample (channel, i), expected) << "channel " << channel << " sample " << i;
            }
        }

        // Only a clip with a fade-in must start silent. In the last case there is none, and sample
        // 0 already has the fade-out's gain at step 299 of 300.
        if (c.expectedFadeIn > 0)
        {
            EXPECT_EQ (take.buffer.getSample (0, 0), 0.0f);
        }

        if (c.expectedFadeOut > 0)
        {
            EXPECT_EQ (take.buffer.getSample (0, c.length - 1), 0.0f);
        }
    }
}

TEST (RenderEdits, TrimComesBeforeReverseAndReverseBeforeTheFade)
{
    auto take = makeRamp (48000, 48000.0);
    TakeEdits edits;
    edits.start = 0.25;
    edits.end = 0.75;
    edits.reverse = true;
    edits.fadeIn = 0.01; // 480 samples
    renderEdits (take, edits);

    ASSERT_EQ (take.buffer.getNumSamples(), 24000);

    // The reversed clip starts with the trimmed window's last sample (36000), faded in.
    for (int i = 0; i < 24000; ++i)
    {
        // The window holds the values 12001 to 36000, so reversed it counts down from 36000. A
        // fade applied before the reverse would end up on the last 480 samples instead of the
        // first.
        const auto original = (float) (36000 - i);
        const auto expected = i < 480 ? original * quarterSine (i, 480) : original;
        ASSERT_EQ (take.buffer.getSample (0, i), expected) << "sample " << i;
        ASSERT_EQ (take.buffer.getSample (1, i), -expected) << "sample " << i;
    }
}

TEST (RenderEdits, MonoAveragesTheChannelsInSinglePrecision)
{
    struct Case
    {
        const char* name;
        // Indexed by channel, then by sample. Each channel needs exactly 3 values, the length the
        // take is built with.
        std::vector<std::vector<float>> channels;
    };

    const Case cases[] = {
        { "opposite channels cancel", { { 0.5f, -0.25f, 1.0f }, { -0.5f, 0.25f, -1.0f } } },
        { "stereo", { { 0.3f, 0.7f, -0.9f }, { 0.1f, 0.6f, 0.2f } } },
        { "three channels", { { 0.3f, 0.1f, 1.0f }, { 0.6f, 0.7f, 1.0f }, { 0.9f, -0.3f, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto numChannels = (int) c.channels.size();
        auto take = makeTake (numChannels, 3, 48000.0,
                              [&] (int channel, int i) { return c.channels[(size_t) channel][(size_t) i]; });
        TakeEdits edits;
        edits.mono = true;
        renderEdits (take, edits);

        ASSERT_EQ (take.buffer.getNumChannels(), 1);
        ASSERT_EQ (take.buffer.getNumSamples(), 3);
        // Each channel is scaled before it is added, in channel order. Adding first and dividing
        // afterwards can round differently, most likely with three channels, where 1/3 has no
        // exact float, and the comparison allows no tolerance.
        const auto scale = 1.0f / (float) numChannels;

        for (int i = 0; i < 3; ++i)
        {
            auto expected = c.channels[0][(size_t) i] * scale;

            for (int channel = 1; channel < numChannels; ++channel)
                expected += c.channels[(size_t) channel][(size_t) i] * scale;

            EXPECT_EQ (take.buffer.getSample (0, i), expected) << "sample " << i;
        }
    }

    auto monoTake = makeConstant (1, 4, 48000.0, 0.7f);
    const auto before = monoTake.buffer;
    TakeEdits edits;
    edits.mono = true;
    renderEdits (monoTake, edits);
    EXPECT_TRUE (sameSamples (monoTake.buffer, before)) << "a mono take is left alone";
}

TEST (RenderEdits, SpeedChangesTheLengthAndKeepsTheSampleRate)
{
    struct Case
    {
        double rate;
        // The expected length is length / rate rounded down, but at least 1: 1000 / 1.5 = 666.67
        // gives 666, and 3 / 4 = 0.75 gives 1 rather than an empty take. The rate 1.000002 is just
        // far enough from 1 to count, and takes 2 samples off a million.
        int length, expectedLength;
    };

    const Case cases[] = {
        { 2.0, 1000, 500 }, { 0.5, 1000, 2000 }, { 1.5, 1000, 666 }, { 4.0, 3, 1 },      { 0.25, 3, 12 },
        { 3.0, 5, 1 },      { 1.5, 2, 1 },       { 4.0, 1, 1 },      { 0.9999, 10, 10 }, { 1.000002, 1000000, 999998 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", " << c.length << " samples");
        auto take = makeConstant (2, c.length, 44100.0, 0.5f);
        TakeEdits edits;
        edits.rate = c.rate;
        renderEdits (take, edits);

        EXPECT_EQ (take.buffer.getNumChannels(), 2);
        EXPECT_EQ (take.buffer.getNumSamples(), c.expectedLength);
        EXPECT_EQ (take.sampleRate, 44100.0);
    }
}

TEST (RenderEdits, SpeedWithinAMillionthOfOneLeavesTheAudioAlone)
{
    // At 1.0000005 a resampled take would also be shorter, as 1000 / 1.0000005 rounds down to 999.
    // At 0.9999995 the length would stay 1000, so there only the comparison of the samples can
    // tell.
    for (const double rate : { 1.0, 1.0000005, 0.9999995 })
    {
        SCOPED_TRACE (rate);
        auto take = makeRamp (1000, 48000.0);
        const auto before = take.buffer;
        TakeEdits edits;
        edits.rate = rate;
        renderEdits (take, edits);
        EXPECT_TRUE (sameSamples (take.buffer, before));
    }
}

TEST (RenderEdits, EachChannelIsResampledByAFreshInterpolator)
{
    // Speeding up and slowing down: a loud first channel must leave no trace in a silent second one.
    for (const double rate : { 1.5, 4.0, 0.5, 0.3 })
    {
        SCOPED_TRACE (rate);
        auto take = makeTake (2, 4000, 48000.0,
                              [] (int channel, int i) { return channel == 0 ? (float) std::sin (i * 0.01) : 0.0f; });
        // Needed as input for the reference below, because renderEdits replaces the samples in the
        // take.
        const auto source = take.buffer;
        TakeEdits edits;
        edits.rate = rate;
        renderEdits (take, edits);

        const auto expectedLength = (int) std::floor (4000.0 / rate);
        ASSERT_EQ (take.buffer.getNumSamples(), expectedLength);

        // Channel 0 is what a fresh interpolator makes of it, running out of input into zeros.
        std::vector<float> expected ((size_t) expectedLength);
        // The interpolator keeps recent input and its position between calls, so one carried over
        // from channel 0 would start channel 1 with leftovers. A new one for each rate keeps the
        // reference free of that as well.
        juce::LagrangeInterpolator reference;
        reference.process (rate, source.getReadPointer (0), expected.data(), expectedLength, 4000, 0);

        for (int i = 0; i < expectedLength; ++i)
        {
            ASSERT_EQ (take.buffer.getSample (0, i), expected[(size_t) i]) << "sample " << i;
            ASSERT_EQ (take.buffer.getSample (1, i), 0.0f) << "sample " << i;
        }
    }
}

TEST (RenderEdits, FadeInOfASecondAtDoubleSpeedLastsHalfASecond)
{
    // The fade is laid over 1000 input samples before the speed change halves them to 500. Fading
    // after it would take 1000 output samples and cross one half near 333.
    auto take = makeConstant (1, 4000, 1000.0, 1.0f);
    TakeEdits edits;
    edits.fadeIn = 1.0;
    edits.rate = 2.0;
    renderEdits (take, edits);

    ASSERT_EQ (take.buffer.getNumSamples(), 2000);

    // sin (x) = 0.5 a third of the way into the fade: input sample 333, output sample ~167.
    int firstAboveHalf = -1;

    for (int i = 0; i < 2000 && firstAboveHalf < 0; ++i)
        if (take.buffer.getSample (0, i) >= 0.5f)
            firstAboveHalf = i;

    // The margin allows for the interpolator, which blends neighbouring samples. If the level was
    // never reached, the index is still -1 and fails here too.
    EXPECT_NEAR (firstAboveHalf, 167, 2);

    // Starts just after the fade's end at 500 and stops short of the clip's end, where
    // interpolation may already mix in the zeros that follow the input.
    for (int i = 505; i < 1990; ++i)
        ASSERT_NEAR (take.buffer.getSample (0, i), 1.0f, 1.0e-4f) << "sample " << i;
}

TEST (RenderEdits, GainScalesLinearlyWithoutLimiting)
{
    struct Case
    {
        // A gain of 2 lifts 0.75 to 1.5, which must come out unclipped. 1.0000001f is the next
        // float above 1 and must count as 1: multiplying by it would change the samples' last
        // bits.
        float gain, expectedFactor;
    };

    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 2.0f, 2.0f }, { 1.0000001f, 1.0f }, { 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gain);
        auto take = makeTake (2, 480, 48000.0,
                              [] (int channel, int i) { return (channel == 0 ? 0.75f : -0.3f) + (float) i * 1.0e-4f; });
        const auto before = take.buffer;
        TakeEdits edits;
        edits.gain = c.gain;
        renderEdits (take, edits);

        ASSERT_EQ (take.buffer.getNumSamples(), 480);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 480; ++i)
                ASSERT_EQ (take.buffer.getSample (channel, i), before.getSample (channel, i) * c.expectedFactor)
                    << "channel " << channel << " sample " << i;
    }
}

TEST (RenderEdits, TheWholeChainRunsInItsFixedOrder)
{
    // Stereo ramp: trim to 1000 samples, reverse, fade in 100, mono, double speed, half gain.
    auto take =
        makeTake (2, 4000, 1000.0, [] (int channel, int i) { return (float) i * (channel == 0 ? 1.0e-4f : 3.0e-4f); });
    const auto source = take.buffer;

    TakeEdits edits;
    edits.start = 1.0;
    edits.end = 2.0;
    edits.reverse = true;
    edits.fadeIn = 0.1;
    edits.mono = true;
    edits.rate = 2.0;
    edits.gain = 0.5f;
    renderEdits (take, edits);

    std::vector<float> monoClip (1000);

    for (int i = 0; i < 1000; ++i)
    {
        // The window covers samples 1000 to 1999, so reversed output i reads 1999 - i. At i = 50
        // that is 1949: 0.1949 on the left and 0.5847 on the right, each times 0.7071, averaging
        // to about 0.2756.
        const auto left = source.getSample (0, 1999 - i) * (i < 100 ? quarterSine (i, 100) : 1.0f);
        const auto right = source.getSample (1, 1999 - i) * (i < 100 ? quarterSine (i, 100) : 1.0f);
        monoClip[(size_t) i] = left * 0.5f + right * 0.5f;
    }

    std::vector<float> expected (500);
    juce::LagrangeInterpolator interpolator;
    // Mono comes before speed, so one pass over the mixed clip is enough: 1000 samples in, 500
    // out.
    interpolator.process (2.0, monoClip.data(), expected.data(), 500, 1000, 0);

    ASSERT_EQ (take.buffer.getNumChannels(), 1);
    ASSERT_EQ (take.buffer.getNumSamples(), 500);

    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (take.buffer.getSample (0, i), expected[(size_t) i] * 0.5f) << "sample " << i;
}
