/*
 * Checks the values that announce a pack and derives its file names, keeping no state between
 * calls.
 */
#include "packs/PackRules.h"

#include "flow/PayloadText.h"

namespace PackRules
{
bool isValidId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= maxIdLength && ! id.containsChar ('/') && ! id.containsChar ('\\');
}

bool isValidSize (juce::int64 size) { return size >= 1 && size <= maxPackSize; }

juce::String temporaryFileName (const juce::String& id) { return temporaryFileName (id, 1); }

juce::String temporaryFileName (const juce::String& id, int attempt)
{
    // The hash keeps the id's own characters out of the file name. Two ids with the same hash
    // share a stem, and the attempt number tells them apart.
    const auto stem = "ruvo-pack-" + juce::String::toHexString (id.hashCode64());
    // The framework's sibling numbering: "name(2).part", "name(3).part", ...
    return attempt <= 1 ? stem + ".part" : stem + "(" + juce::String (attempt) + ").part";
}

juce::String suggestedFileName (const juce::String& filename)
{
    auto name = juce::File::createLegalFileName (withoutControlCharacters (filename).trim());

    if (name.isEmpty())
        name = "Ruvo pack";

    // The suffix is added, not swapped: "kit.wav" becomes "kit.wav.zip".
    return name.endsWithIgnoreCase (".zip") ? name : name + ".zip";
}

juce::File destinationFor (const juce::File& chosen)
{
    // Here the extension is swapped instead: "kit.wav" becomes "kit.zip", while "kit.ZIP" stays as
    // it is.
    return chosen.hasFileExtension ("zip") ? chosen : chosen.withFileExtension ("zip");
}

juce::File freeSiblingOf (const juce::File& destination) { return destination.getNonexistentSibling (true); }

juce::File partialFileFor (const juce::File& destination)
{
    return destination.getSiblingFile (destination.getFileName() + ".partial");
}
} // namespace PackRules
