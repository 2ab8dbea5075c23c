#pragma once

/** Puts the open dialogs back in their modal order on screen: the one that has the keys on top,
    each earlier one directly below the one after it.

    JUCE 7's X11 layer inverts the stacking of modal windows whenever it brings them to the
    front (on a click or focus change anywhere in the app, or when one of them closes): its
    toBehind (window, other) puts `other` below `window`, so an older dialog ends up above the
    newest, which keeps the keys and blocks every click on the one the user sees. Message
    thread only.
*/
namespace RuvoPlugins
{
void restackOpenDialogs();
} // namespace RuvoPlugins
