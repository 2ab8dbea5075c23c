#include "takes/RenderEdits.h"

#include "takes/LagrangeResampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr double halfPi = 1.5707963267948966;

int clampToInt (juce::int64 value)
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), value);
}

/** Moves samples s ... s + length - 1 to the front, reversed when asked, in one pass over them.
    Reversed, destination d takes the sample from s + length - 1 - d, a map that is its own
    inverse: the destinations from s on swap among themselves, and those before s copy from
    beyond length, which neither the swaps nor the copy write. */
void moveToFront (float* samples, int s, int length, bool reversed)
{
    if (! reversed)
    {
        std::memmove (samples, samples + s, sizeof (float) * (size_t) length);
        return;
    }

    if (s < length)
        std::reverse (samples + s, samples + length);

    std::reverse_copy (samples + std::max (s, length), samples + s + length, samples);
}

/** Trims to samples s ... e - 1 and then reverses them when asked, in place: the take is held
    whole in memory, and a second copy of it would double the peak. A window that starts at the
    very end lies outside the audio: its one sample is silence rather than anything read past
    the buffer. */
struct Window
{
    juce::int64 s, e;
};

/** The samples s ... e - 1 the trim keeps of n. */
Window trimWindow (juce::int64 n, double sampleRate, const TakeEdits& edits)
{
    // A start before the audio counts as 0 before `end` is compared with it, so that a start of
    // -1 with the neutral end of 0 keeps the whole take. The end is cut to the audio before the
    // one-sample minimum applies, so that a start at or past the end still keeps one sample.
    const auto start = edits.start > 0.0 ? edits.start : 0.0;
    const auto s = juce::jlimit ((juce::int64) 0, n, secondsToSamples (start, sampleRate));
    auto e = edits.end > start ? juce::jmin (secondsToSamples (edits.end, sampleRate), n) : n;
    e = e <= s ? s + 1 : e;
    return { s, e };
}

bool changesSpeed (const TakeEdits& edits) { return std::abs (edits.rate - 1.0) > 1.0e-6; }

/** The rate the speed step uses: the request parser limits it, and the limit is repeated so that
    no caller can ask for a buffer of unbounded size. */
double limitedRate (const TakeEdits& edits) { return juce::jlimit (0.25, 4.0, edits.rate); }

/** The length after the speed step of `length` samples. */
juce::int64 lengthAfterSpeed (juce::int64 length, double rate)
{
    const auto wanted = std::floor ((double) length / rate);
    return wanted < 2.0 ? 1 : (juce::int64) wanted;
}

void trimAndReverse (TakeAudio& take, const TakeEdits& edits)
{
    auto& buffer = take.buffer;
    const auto n = (juce::int64) buffer.getNumSamples();
    const auto [s, e] = trimWindow (n, take.sampleRate, edits);
    const auto length = (int) (e - s);

    if (s == 0 && length == n)
    {
        if (edits.reverse)
            buffer.reverse (0, length);

        return;
    }

    if (length > n)
    {
        // Only for an empty take: nothing to keep, one silent sample to give.
        buffer.setSize (buffer.getNumChannels(), length);
        buffer.clear();
        return;
    }

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        if (e <= n)
            moveToFront (samples, (int) s, length, edits.reverse);
        else
            samples[0] = 0.0f; // s == n: the window's one sample lies past the end
    }

    buffer.setSize (buffer.getNumChannels(), length, true, false, true);
}

void applyFades (juce::AudioBuffer<float>& buffer, const TakeEdits& edits, double sampleRate)
{
    const auto length = (juce::int64) buffer.getNumSamples();
    const auto fadeInLength = juce::jlimit ((juce::int64) 0, length, secondsToSamples (edits.fadeIn, sampleRate));
    const auto fadeOutLength =
        juce::jlimit ((juce::int64) 0, length - fadeInLength, secondsToSamples (edits.fadeOut, sampleRate));

    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto numChannels = buffer.getNumChannels();

    // One sine per sample position, shared by the channels: the same gains as per channel.
    const auto fade = [&] (juce::int64 fadeLength, auto sampleIndexForStep)
    {
        for (juce::int64 i = 0; i < fadeLength; ++i)
        {
            const auto gain = (float) std::sin ((double) i / (double) fadeLength * halfPi);
            const auto index = sampleIndexForStep (i);

            for (int channel = 0; channel < numChannels; ++channel)
                channels[channel][index] *= gain;
        }
    };

    fade (fadeInLength, [] (juce::int64 i) { return i; });
    fade (fadeOutLength, [length] (juce::int64 i) { return length - 1 - i; });
}

/** Sums into channel 0 in place and drops the other channels without reallocating. The sum
    is channel 0 times 1 / C, plus each other channel times 1 / C in channel order; the first
    two are fused into one pass, with the same roundings (this file is built without
    contracting products and sums into fused multiply-adds). */
void foldToMono (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels < 2)
        return;

    const auto length = buffer.getNumSamples();
    const auto scale = 1.0f / (float) numChannels;
    auto* mono = buffer.getWritePointer (0);
    const auto* second = buffer.getReadPointer (1);

    for (int i = 0; i < length; ++i)
        mono[i] = mono[i] * scale + second[i] * scale;

    for (int channel = 2; channel < numChannels; ++channel)
        buffer.addFrom (0, 0, buffer, channel, 0, length, scale);

    buffer.setSize (1, length, true, false, true);
}

bool changeSpeed (TakeAudio& take, double rate, const StopFlag& stop)
{
    auto& buffer = take.buffer;
    const auto length = buffer.getNumSamples();
    const auto newSamples = lengthAfterSpeed (length, rate) * buffer.getNumChannels();

    if (newSamples > maxTakeSamples)
        return false;

    const auto newLength = clampToInt (lengthAfterSpeed (length, rate));

    // Speeding up never writes output sample i before input sample i has been consumed (each
    // output step first takes at least one input sample), so the result can overwrite its own
    // input and the take needs no second buffer. Slowing down needs room to grow, claimed from the
    // budget beside the take's own samples before it is allocated.
    const auto inPlace = rate >= 1.0;
    juce::AudioBuffer<float> resampled;
    MemoryBudget::Claim resampledClaim (MemoryBudget::process());

    if (! inPlace)
    {
        if (! resampledClaim.resize (MemoryBudget::bytesOfSamples (newSamples), stop))
            return false;

        try
        {
            resampled.setSize (buffer.getNumChannels(), newLength);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }

    auto& destination = inPlace ? buffer : resampled;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // Each channel from silence, as a fresh interpolator: no channel hears another one's history.
        lagrangeResample (rate, buffer.getReadPointer (channel), length, destination.getWritePointer (channel),
                          newLength);
    }

    if (inPlace)
    {
        buffer.setSize (buffer.getNumChannels(), newLength, true, false, true);
        return true;
    }

    buffer = std::move (resampled);

    // The take's claim now pays for the new buffer; the old one's share goes back.
    if (take.memory != nullptr)
        take.memory->resize (0);

    take.memory = std::make_shared<MemoryBudget::Claim> (std::move (resampledClaim));
    return true;
}

} // namespace

juce::int64 secondsToSamples (double seconds, double sampleRate)
{
    const auto samples = seconds * sampleRate;

    if (std::isnan (samples))
        return 0;

    // Far beyond any audio length, yet inside what llround can return.
    constexpr double limit = 4.0e18;
    return (juce::int64) std::llround (juce::jlimit (-limit, limit, samples));
}

juce::int64 renderedSamples (juce::int64 frames, int channels, double sampleRate, const TakeEdits& edits)
{
    const auto [s, e] = trimWindow (juce::jmax ((juce::int64) 0, frames), sampleRate, edits);
    const auto length = changesSpeed (edits) ? lengthAfterSpeed (e - s, limitedRate (edits)) : e - s;
    const auto outputChannels = edits.mono ? juce::jmin (1, channels) : channels;
    return length > std::numeric_limits<juce::int64>::max() / juce::jmax (1, outputChannels)
               ? std::numeric_limits<juce::int64>::max()
               : length * outputChannels;
}

bool renderEdits (TakeAudio& take, const TakeEdits& edits, const StopFlag& stop)
{
    try
    {
        trimAndReverse (take, edits);
        applyFades (take.buffer, edits, take.sampleRate);

        if (edits.mono)
            foldToMono (take.buffer);

        if (changesSpeed (edits) && ! changeSpeed (take, limitedRate (edits), stop))
            return false;

        if (std::abs (edits.gain - 1.0f) > 1.0e-6f)
            take.buffer.applyGain (edits.gain);

        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false; // only an empty take's one silent sample allocates outside the speed step
    }
}
