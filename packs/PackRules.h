#pragma once

#include <juce_core/juce_core.h>

/** The pure rules of a pack transfer: which begin requests are valid, the temporary file's
    name, the name the save dialog suggests and the file a dialog result becomes. Free functions
    over plain values; any thread.
*/
namespace PackRules
{
/** The largest pack a page may announce: 4 GiB. */
constexpr juce::int64 maxPackSize = (juce::int64) 1 << 32;

/** Longest id, counted in code points. */
constexpr int maxIdLength = 64;

/** 1 to 64 code points, with neither '/' nor '\'. */
bool isValidId (const juce::String& id);

/** 1 to 4294967296. */
bool isValidSize (juce::int64 size);

/** "ruvo-pack-" + the hexadecimal form of the id's String::hashCode64 + ".part". */
juce::String temporaryFileName (const juce::String& id);

/** The temporary file's name when `attempt` names are taken: the plain name first, then the
    framework's numbering ("ruvo-pack-f4046(2).part", "(3)", ...).
*/
juce::String temporaryFileName (const juce::String& id, int attempt);

/** The begin's "filename", trimmed, made legal, "Ruvo pack" if that leaves nothing, and given
    ".zip" unless it ends with it in any case.
*/
juce::String suggestedFileName (const juce::String& filename);

/** What the dialog's result becomes: itself with a ".zip" extension (any case), else the
    result with its extension replaced by ".zip".
*/
juce::File destinationFor (const juce::File& chosen);

/** `destination` when nothing has its name, else the first free one of "name(2).zip",
    "name(3).zip", ... beside it (the framework's sibling numbering). */
juce::File freeSiblingOf (const juce::File& destination);

/** The sibling a pack is copied to before it takes the destination's place. */
juce::File partialFileFor (const juce::File& destination);

/** The save dialog's title and wildcard. */
inline const char* const dialogTitle = "Save sound pack";
inline const char* const dialogWildcard = "*.zip";
} // namespace PackRules
