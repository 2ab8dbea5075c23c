#include "takes/TakeMixing.h"

#include <new>

bool TakeMixer::add (const TakeAudio& source, const StopFlag& stop)
{
    if (overLimit || (started && std::abs (source.sampleRate - mix.sampleRate) > 0.5))
        return false;

    auto& buffer = mix.buffer;
    const auto channels = juce::jmax (buffer.getNumChannels(), source.buffer.getNumChannels());
    const auto length = juce::jmax (buffer.getNumSamples(), source.buffer.getNumSamples());

    // A 1-frame source of many channels widens every later source's length by that many: the
    // mix's size is checked before it grows, not after the zero fill has touched it all.
    try
    {
        overLimit = ! claimSamples (mix, (juce::int64) channels * length, stop);

        if (! overLimit)
            buffer.setSize (channels, length, true, true, false);
    }
    catch (const std::bad_alloc&)
    {
        overLimit = true;
    }

    if (overLimit)
        return false;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.addFrom (channel, 0, source.buffer, juce::jmin (channel, source.buffer.getNumChannels() - 1), 0,
                        source.buffer.getNumSamples());

    if (! started)
        mix.sampleRate = source.sampleRate;

    started = true;
    return true;
}

std::optional<TakeAudio> TakeMixer::finish()
{
    if (! started || overLimit)
        return std::nullopt;

    const auto peak = mix.buffer.getMagnitude (0, mix.buffer.getNumSamples());

    if (peak > 0.999f)
        mix.buffer.applyGain (0.999f / peak);

    return std::move (mix);
}
