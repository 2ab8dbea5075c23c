#pragma once

#include <juce_core/juce_core.h>

/** A value's JSON text on one line, in the framework's JSON format. The text is always valid
    JSON for the page's parser: the framework's writer spells U+0007 as "\a", which JSON lacks,
    so that escape is rewritten as "\u0007".
*/
juce::String toOneLineJson (const juce::var& value);
