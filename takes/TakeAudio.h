#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The decoded audio of a take, held whole in memory as 32-bit floats. */
struct TakeAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};
