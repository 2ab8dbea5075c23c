#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the page may ask the desktop to open: the rules of "open-url" and "reveal".
    Pure functions: callable on any thread.
*/

/** True for an address the page may have opened in the browser: it begins with "https://" or
    "http://localhost", compared case-sensitively. The take-audio addresses follow the same rule.
*/
bool isAllowedWebAddress (const juce::String& address);

/** The item "reveal" may show: an absolute path ("/" first; "~" and relative paths are refused,
    whatever the working folder holds) naming a file or folder that exists.
*/
std::optional<juce::File> revealableItem (const juce::String& path);
