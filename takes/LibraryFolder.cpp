/*
 * Builds both paths afresh on each call, the takes folder from the library's.
 */
#include "takes/LibraryFolder.h"

juce::File libraryFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Ruvo");
}

juce::File takesFolder() { return libraryFolder().getChildFile (".takes"); }
