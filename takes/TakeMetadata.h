#pragma once

#include <juce_core/juce_core.h>

/** The tag map of a save or export request: RIFF INFO identifiers (INAM title, CMNT comment,
    GENR genre, ICRD date) for each non-empty field, each cut to 1000 characters, then ISFT
    "Ruvo". Pure; any thread.
*/
juce::StringPairArray metadataFromPayload (const juce::var& payload);
