#include "takes/TakeNames.h"

juce::String takeIdentifier (const juce::String& requested)
{
    return requested.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

juce::String fileNameStem (const juce::String& requested)
{
    // The framework cuts at 128 characters, which is up to 512 bytes in other scripts.
    // A leading dot hides the file from the user, and an empty stem leaves only the extension.
    auto legal = juce::File::createLegalFileName (requested).trimCharactersAtStart (". ");

    if (legal.isEmpty())
        legal = "Ruvo take";

    size_t bytes = 0;
    int characters = 0;

    for (auto p = legal.getCharPointer(); ! p.isEmpty(); ++p, ++characters)
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (*p);

        if (bytes > (size_t) maxFileNameStemBytes)
            return legal.substring (0, characters);
    }

    return legal;
}

juce::File uniqueFileIn (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    return folder.getChildFile (stem + extension).getNonexistentSibling (true);
}
