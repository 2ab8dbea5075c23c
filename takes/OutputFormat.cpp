/*
 * Reduces any requested format or depth to one of two outcomes, never failing.
 */
#include "takes/OutputFormat.h"

bool isFlacFormat (const juce::String& requestedFormat) { return requestedFormat == "flac"; }

int outputBitDepth (int requestedBitDepth) { return requestedBitDepth == 16 ? 16 : 24; }

juce::String outputExtension (bool flac) { return flac ? ".flac" : ".wav"; }
