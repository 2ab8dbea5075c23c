#pragma once

#include "takes/TakeAudio.h"
#include "takes/TakeEdits.h"

/** Applies the edits to the take in the fixed order trim, reverse, fades, mono, speed, gain,
    leaving the result in the given take. The sample rate is kept; the result always holds
    at least one sample. Pure work on the caller's thread (the export worker); no failures.
*/
void renderEdits (TakeAudio& take, const TakeEdits& edits);

/** Seconds to a sample count: rounded half away from zero. Values a 64-bit count cannot
    hold saturate, and NaN counts as 0, so any request text yields a defined count.
*/
juce::int64 secondsToSamples (double seconds, double sampleRate);
