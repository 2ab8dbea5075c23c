#include "takes/AudioUrl.h"

bool isAllowedAudioUrl (const juce::String& address)
{
    return address.startsWith ("https://") || address.startsWith ("http://localhost");
}
