#pragma once

#include "takes/TakeAudio.h"

#include <optional>

/** Sums takes into one: the first added fixes the sample rate, later ones more than 0.5 Hz away
    are dropped; the mix grows to the most channels and the longest length, and a source with
    fewer channels repeats its last channel into the rest of the channels the mix has so far.
    One per mix, on one thread. */
class TakeMixer
{
public:
    /** False when the source was dropped (rate mismatch) or the mix would outgrow maxTakeSamples
        or the memory budget (claimed before the mix grows; then the whole mix fails). */
    bool add (const TakeAudio& source, const StopFlag& stop = {});

    /** The mix scaled down to a peak of 0.999 if it exceeds that (never up); nothing if no source
        was added or the mix outgrew its limits. */
    std::optional<TakeAudio> finish();

private:
    TakeAudio mix;
    bool started = false;
    bool overLimit = false;
};
