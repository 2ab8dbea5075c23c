#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ruvo::test
{
/** The host's window for end-to-end tests: shows the plug-in's editor at the top left of the
    display named by DISPLAY and keeps it up until SIGTERM or SIGINT; returns the exit status.

    RUVO_HOST_SCALE   the host's scale factor, handed to the plug-in (VST3 content scale) once
                      its view is attached; the host draws its own window at it too.
    SIGUSR1           a burst of 100 host-side resizes, below the minimum and above the maximum
                      included, each followed by a few milliseconds of the message loop at most;
                      then "burst <requested w>x<h> editor <w>x<h>" on the output once settled.
    Space in the host's window (its 40 px strip below the plug-in's view) prints "host key space".
    RUVO_HOST_HANDS_KEYS_BACK  any other letter key the host's window gets prints "host key <letter>"
                      and is handed to the plug-in's window, as Ardour does with the keys it binds.

    Message thread only.
*/
int showEditorUntilStopped (juce::AudioPluginInstance&);
} // namespace ruvo::test
