#pragma once

#include <juce_core/juce_core.h>

/** "last-pack-folder.txt": the folder into which the user last chose to save a pack, and the
    save dialog's start folder. The application-data folder is handed in (the editor knows where
    it is). Any thread, though the transfers use it on the message thread only.
*/
namespace PackFolderMemory
{
/** "last-pack-folder.txt" in the given application-data folder. */
juce::File lastPackFolderFile (const juce::File& appDataFolder);

/** The remembered folder if the file names an existing folder by an absolute path (white space
    around it trimmed); otherwise the library folder, created with its parents if missing
    (a failure to create it is ignored).
*/
juce::File startFolder (const juce::File& memoryFile, const juce::File& libraryFolder);

/** Replaces the file's whole content with the folder's full path: UTF-8, no byte-order mark,
    no line end, through a temporary file beside it. Failures are ignored.
*/
void remember (const juce::File& memoryFile, const juce::File& folder);
} // namespace PackFolderMemory
