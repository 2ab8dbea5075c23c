#pragma once

#include "takes/TakeAudio.h"
#include "takes/TakeEdits.h"

/** Applies the edits to the take in the fixed order trim, reverse, fades, mono, speed, gain,
    leaving the result in the given take. The sample rate is kept; the result always holds
    at least one sample. Work on the caller's thread (the export worker). False, with the take
    left part-rendered, when the speed step's buffer is over maxTakeSamples, the memory budget
    cannot take it (waiting while `stop` is not raised) or its allocation fails.
*/
bool renderEdits (TakeAudio& take, const TakeEdits& edits, const StopFlag& stop = {});

/** The samples (channels times frames) that rendering a take of `frames` x `channels` at
    `sampleRate` leaves, for checking a render against the limits before anything is decoded.
    Saturates instead of overflowing. Pure. */
juce::int64 renderedSamples (juce::int64 frames, int channels, double sampleRate, const TakeEdits& edits);

/** Seconds to a sample count: rounded half away from zero. Values a 64-bit count cannot
    hold saturate, and NaN counts as 0, so any request text yields a defined count.
*/
juce::int64 secondsToSamples (double seconds, double sampleRate);
