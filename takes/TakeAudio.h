#pragma once

#include "flow/MemoryBudget.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The decoded audio of a take, held whole in memory as 32-bit floats, with the share of the
    process's memory budget that pays for its samples (none for takes made outside the flows). */
struct TakeAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    SharedClaim memory = {};
};

/** Sizes `take`'s claim to `samples` floats of the process budget (made on first use), waiting
    as the budget does; false when the count is over maxTakeSamples or the budget cannot take it.
    Call before allocating. Worker threads. */
inline bool claimSamples (TakeAudio& take, juce::int64 samples, const StopFlag& stop)
{
    if (samples < 0 || samples > maxTakeSamples)
        return false;

    if (take.memory == nullptr)
        take.memory = std::make_shared<MemoryBudget::Claim> (MemoryBudget::process());

    return take.memory->resize (MemoryBudget::bytesOfSamples (samples), stop);
}
