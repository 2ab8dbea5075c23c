#pragma once

#include <juce_core/juce_core.h>

/** A text field of a page's object: the string itself, or empty when the field is missing or is
    no string. The framework's conversion turns an object into "Object 0x…" and an array into
    "[…]", which must never become a file name. Pure; any thread. */
inline juce::String payloadText (const juce::var& object, const juce::Identifier& key)
{
    const auto* fields = object.getDynamicObject();

    if (fields == nullptr)
        return {};

    const auto value = fields->getProperty (key);
    return value.isString() ? value.toString() : juce::String();
}

/** The text without control characters (U+0000 to U+001F and U+007F), which have no place in a
    file name: a name that shows as one thing in a dialog or a listing and is another on disk.
    Pure; any thread. */
inline juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String kept;
    kept.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p != 0x7f)
            kept << juce::String::charToString (*p);

    return kept;
}
