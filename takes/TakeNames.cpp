#include "takes/TakeNames.h"

juce::String takeIdentifier (const juce::String& requested)
{
    return requested.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

juce::String fileNameStem (const juce::String& requested) { return juce::File::createLegalFileName (requested); }

juce::File uniqueFileIn (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    return folder.getChildFile (stem + extension).getNonexistentSibling (true);
}
