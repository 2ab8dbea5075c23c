#pragma once

#include "takes/AudioFetching.h"
#include "takes/TakeAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

/** Whether a take of this many frames and channels may be loaded at all, asked before its
    samples are allocated (an export asks whether its render fits the limits too). */
using TakeSizeCheck = std::function<bool (juce::int64 frames, int channels, double sampleRate)>;

/** The whole of a reader as float samples, or nothing when it has no samples, claims more
    channels or samples than a take can have (maxTakeSamples), `fits` refuses it, or the memory
    budget cannot take it (claimed before the buffer is allocated; a claim waits while `stop` is
    not raised) or allocation fails. Any thread. */
std::optional<TakeAudio> readWholeReader (juce::AudioFormatReader& reader, const TakeSizeCheck& fits = {},
                                          const StopFlag& stop = {});

/** The audio behind a take, from the first rule that applies:
    - a non-empty mix list: every allowed address that fetches and decodes, at the first one's rate
      (others more than 0.5 Hz away are dropped), summed and scaled down to a 0.999 peak;
    - a local path of an existing file inside the library folder: that file, and nothing else;
    - otherwise the single address, if isAllowedAudioUrl passes it.
    Nothing on any failure; a mix fails as a whole once it outgrows its limits. `fits` is asked
    of every source and of the mix as it grows, before their samples are allocated. Runs on the
    calling (worker) thread; it shares only the process's memory budget. */
std::optional<TakeAudio> loadTakeAudio (const juce::String& localPath, const juce::String& address,
                                        const juce::StringArray& mixAddresses, const FetchOptions& fetchOptions = {},
                                        const TakeSizeCheck& fits = {});
