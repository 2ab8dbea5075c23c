#pragma once

#include <juce_core/juce_core.h>

/** The folder "Ruvo" in the user's application-data folder (~/.config/Ruvo on Linux).
    It holds the settings file, the web profile and the remembered pack folder. Not created here.
*/
inline juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Ruvo");
}
