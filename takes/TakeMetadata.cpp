#include "takes/TakeMetadata.h"

juce::StringPairArray metadataFromPayload (const juce::var& payload)
{
    // Characters, not bytes: juce::String counts code points, so an emoji is one character.
    constexpr int maxCharacters = 1000;

    juce::StringPairArray tags;

    const auto addField = [&] (const char* field, const char* key)
    {
        const auto text = payload.getProperty (field, {}).toString();

        if (text.isNotEmpty())
            tags.set (key, text.substring (0, maxCharacters));
    };

    addField ("title", "INAM");
    addField ("comment", "CMNT");
    addField ("genre", "GENR");
    addField ("date", "ICRD");
    tags.set ("ISFT", "Ruvo");
    return tags;
}
