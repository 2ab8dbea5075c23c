#pragma once

#include <juce_core/juce_core.h>

/** True when the address begins with "https://" or "http://localhost" (case-sensitive prefix;
    nothing else is parsed). The only addresses take audio is fetched from. */
bool isAllowedAudioUrl (const juce::String& address);
