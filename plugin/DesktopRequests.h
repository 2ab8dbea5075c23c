#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the page may ask the desktop to show: the rule of "reveal". ("open-url" opens only
    what isAllowedAudioUrl allows, the same prefix rule as for take audio.)
    Pure functions: callable on any thread.
*/

/** The item "reveal" may show: an absolute path ("/" first; "~" and relative paths are refused,
    whatever the working folder holds) naming a file or folder that exists.
*/
std::optional<juce::File> revealableItem (const juce::String& path);
