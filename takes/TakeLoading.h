#pragma once

#include "takes/AudioFetching.h"
#include "takes/TakeAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** The whole of a reader as float samples, or nothing when it has no samples, claims more
    channels or samples than a take can have, or memory runs out. Any thread. */
std::optional<TakeAudio> readWholeReader (juce::AudioFormatReader& reader);

/** The audio behind a take, from the first rule that applies:
    - a non-empty mix list: every allowed address that fetches and decodes, at the first one's rate
      (others more than 0.5 Hz away are dropped), summed and scaled down to a 0.999 peak;
    - a local path of an existing file inside the library folder: that file, and nothing else;
    - otherwise the single address, if isAllowedAudioUrl passes it.
    Nothing on any failure. Runs on the calling (worker) thread; touches no shared state. */
std::optional<TakeAudio> loadTakeAudio (const juce::String& localPath, const juce::String& address,
                                        const juce::StringArray& mixAddresses, const FetchOptions& fetchOptions = {});
