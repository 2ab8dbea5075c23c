#include "takes/TakeNames.h"

#include "flow/PayloadText.h"

juce::String takeIdentifier (const juce::String& requested)
{
    // ASCII only, so a cut at maxFileNameStemBytes characters is a cut at that many bytes.
    return requested.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-").substring (0, maxFileNameStemBytes);
}

juce::String fileNameStem (const juce::String& requested)
{
    // The framework cuts at 128 characters, which is up to 512 bytes in other scripts. A name
    // that would leave no name of its own (nothing, or only the dots that name the folder itself
    // and its parent) becomes "Ruvo take"; any other name, a leading dot or "~" included, is kept
    // as the framework makes it legal: it is only ever a name inside the library folder.
    auto legal = juce::File::createLegalFileName (withoutControlCharacters (requested));

    if (legal.trim().isEmpty() || legal == "." || legal == "..")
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
    // The folder's own child, whatever the stem spells.
    return juce::File (folder.getFullPathName() + "/" + stem + extension).getNonexistentSibling (true);
}
