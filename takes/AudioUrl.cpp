#include "takes/AudioUrl.h"

bool isAllowedAudioUrl (const juce::String& address)
{
    if (address.startsWith ("https://"))
        return true;

    // The host must be localhost itself: "http://localhost@host", "http://localhost.example.org"
    // and "http://localhostevil" name other hosts over plain http.
    const juce::String localhost ("http://localhost");

    if (! address.startsWith (localhost))
        return false;

    const auto next = address[localhost.length()];
    return next == 0 || next == ':' || next == '/';
}
