#pragma once

#include <juce_core/juce_core.h>

/** The web application's default address (a deployment value). */
juce::String defaultAppUrl();

/** Picks the address the editor loads, from the raw value of RUVO_APP_URL.

    Only a local development server ("http://localhost:PORT..." or "http://127.0.0.1:PORT...",
    PORT made of digits) may replace the default address; anything else falls back to it,
    so the variable can never point the editor at another remote site.
*/
juce::String chooseAppUrl (const juce::String& rawVariableValue);

/** Reads RUVO_APP_URL and picks the address as above. */
juce::String chooseAppUrl();
