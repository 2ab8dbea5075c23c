#pragma once

#include <juce_core/juce_core.h>

/** A take field reduced to lower-case ASCII letters, digits and '-'. Upper-case letters are
    dropped, not folded, so "Take-01" is "ake-01". Empty means the request names no take. */
juce::String takeIdentifier (const juce::String& requested);

/** A page-chosen name made safe as a file name, without extension (the writer adds it). */
juce::String fileNameStem (const juce::String& requested);

/** `folder`'s child stem + extension, or, if that exists, the first free "stem (n)" beside it,
    so an existing file is never overwritten. `extension` includes the dot. */
juce::File uniqueFileIn (const juce::File& folder, const juce::String& stem, const juce::String& extension);
