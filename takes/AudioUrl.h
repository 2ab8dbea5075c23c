#pragma once

#include <juce_core/juce_core.h>

/** True when the address begins with "https://", or with "http://localhost" followed by ':', '/'
    or nothing (case-sensitive; nothing else is parsed). The only addresses take audio is
    fetched from, and the only ones "open-url" opens. Any thread. */
bool isAllowedAudioUrl (const juce::String& address);
