#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace ruvo::test
{
/** Makes one more instance of the plug-in; nullptr (having said why) when it cannot. */
using PluginFactory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

/** The host's windows for end-to-end tests: shows the plug-in's editor at the top left of the
    display named by DISPLAY and keeps it up until SIGTERM or SIGINT; returns the exit status.
    The message loop sleeps until an X event, a signal, a line on the input or a timer wakes it,
    so an idle editor's cost is the plug-in's own.

    RUVO_HOST_SCALE   the host's scale factor, handed to the plug-in (VST3 content scale) once
                      its view is attached; the host draws its own window at it too.
    SIGUSR1           a burst of 100 host-side resizes of editor 0, below the minimum and above
                      the maximum included, each a few milliseconds of the message loop apart at
                      most; then "burst <requested w>x<h> editor <w>x<h>" on the output once settled.
    Space in the host's window (its 40 px strip below the plug-in's view) prints "host key space".
    RUVO_HOST_HANDS_KEYS_BACK  any other letter key the host's window gets prints "host key <letter>"
                      and is handed to the plug-in's window, as Ardour does with the keys it binds.

    With one editor (the default) it prints "shown <w>x<h>" once the editor is up.
    RUVO_HOST_EDITORS=N  N instances of the plug-in in this one process, each editor in its own
                      host window titled "Ruvo host editor <k>" (k from 0), laid out side by side
                      and in rows while the display has room. "editor <k> shown" once each is up;
                      the input takes line commands:
                        close <k>   closes editor k (its instance stays): "editor <k> closed"
                        open        one more instance and its editor: "editor <k> shown"
                      anything else prints "unknown command <line>".

    Message thread only.
*/
int showEditorsUntilStopped (const PluginFactory& createPlugin);
} // namespace ruvo::test
