#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace ruvo::test
{
/** Creates a new, empty folder in the system's temporary folder and returns it.

    mkdtemp picks and creates the name in one step, so test processes running side by side can
    never end up sharing (and deleting) each other's folder, as a looked-up free name can.
*/
inline juce::File makeUniqueTemporaryFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String (pattern));
}
} // namespace ruvo::test
