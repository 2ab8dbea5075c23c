#pragma once

#include <juce_core/juce_core.h>

/** Linux takes 255 bytes per file name. A stem leaves this much of them for what the flows
    append: a bracketed number that makes the name unique, the extension, and the suffix of a
    temporary name written beside the final one (the three together at most 64 bytes). */
constexpr int fileNameBytesAfterStem = 64;
constexpr int maxFileNameStemBytes = 255 - fileNameBytesAfterStem;

/** A take field reduced to lower-case ASCII letters, digits and '-', and cut to
    maxFileNameStemBytes so that its file name fits. Upper-case letters are dropped, not folded,
    so "Take-01" is "ake-01". Empty means the request names no take. */
juce::String takeIdentifier (const juce::String& requested);

/** A page-chosen name made safe as a file name, without extension (the writer adds it): control
    characters removed, then the framework's legal file name ("Ruvo take" when that leaves
    nothing but spaces, "." or ".."; a leading dot or "~" is kept, as the name only ever names a
    child of the destination folder), then cut on a code point boundary to at most
    maxFileNameStemBytes bytes of UTF-8, so that names in other scripts fit as well. Any thread. */
juce::String fileNameStem (const juce::String& requested);

/** `folder`'s child stem + extension, or, if that exists, the first free "stem (n)" beside it,
    so an existing file is never overwritten. `extension` includes the dot. */
juce::File uniqueFileIn (const juce::File& folder, const juce::String& stem, const juce::String& extension);
