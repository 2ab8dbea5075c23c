/*
 * Decides which address the editor loads: RUVO_APP_URL is used only when it names a local server
 * with a numeric port, otherwise the built-in address.
 */
#include "plugin/AppUrl.h"

juce::String defaultAppUrl() { return RUVO_WEB_APP_URL; }

juce::String chooseAppUrl (const juce::String& rawVariableValue)
{
    const auto value = rawVariableValue.trim();

    if (value.isNotEmpty())
    {
        for (const auto* prefix : { "http://localhost:", "http://127.0.0.1:" })
        {
            if (! value.startsWith (prefix))
                continue;

            const auto port =
                value.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("/", false, false);

            if (port.isNotEmpty() && port.containsOnly ("0123456789"))
                return value;
        }
    }

    return defaultAppUrl();
}

juce::String chooseAppUrl() { return chooseAppUrl (juce::SystemStats::getEnvironmentVariable ("RUVO_APP_URL", {})); }
