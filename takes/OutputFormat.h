#pragma once

#include <juce_core/juce_core.h>

/** Output format choices of an export request. Pure; any thread. */

/** Only the exact, lower-case text "flac" selects FLAC; anything else writes WAV. */
bool isFlacFormat (const juce::String& requestedFormat);

/** 16 bits when exactly 16 is asked for, 24 bits for every other value. */
int outputBitDepth (int requestedBitDepth);

/** ".flac" or ".wav". */
juce::String outputExtension (bool flac);
