#include "takes/TakeMixing.h"

#include <new>

bool TakeMixer::add (const TakeAudio& source)
{
    if (started && std::abs (source.sampleRate - mix.sampleRate) > 0.5)
        return false;

    auto& buffer = mix.buffer;

    try
    {
        buffer.setSize (juce::jmax (buffer.getNumChannels(), source.buffer.getNumChannels()),
                        juce::jmax (buffer.getNumSamples(), source.buffer.getNumSamples()), true, true, false);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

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
    if (! started)
        return std::nullopt;

    const auto peak = mix.buffer.getMagnitude (0, mix.buffer.getNumSamples());

    if (peak > 0.999f)
        mix.buffer.applyGain (0.999f / peak);

    return std::move (mix);
}
