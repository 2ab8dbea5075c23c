#pragma once

namespace ruvo::test
{
/** Hands a key to the plug-in's window inside the host's window, as X key events, the way
    Ardour hands the keys it binds to a plug-in's window: the window the plug-in's editor opened
    in the host's embedding window. keysym is an X keysym; false when there is no such window.
    Message thread only.
*/
bool handKeyToPlugin (unsigned long hostWindow, unsigned int keysym);
} // namespace ruvo::test
