#pragma once

#include "webview/DescriptorWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ruvo
{
/** The host's side of the keyboard: gives it back to the host when the user clicks outside the
    editor, and hands on the keys nobody in the editor used.

    Inside a host's window X never tells a plug-in about clicks elsewhere, and a host built on
    the framework does not even take the input focus back then (it sees it inside its own
    window already), so keys kept going to the page. While the web view has the keyboard and
    the editor sits in a foreign window, X's raw button presses (XInput 2, which reach every
    client that asks) wake the message thread through our X connection's descriptor; one with
    the pointer outside the editor moves the input focus to the host's top-level window. Nothing
    runs between clicks.
    A standalone window is left to the window manager.

    Message thread only.
*/
class HostKeyboard
{
public:
    /** gaveToHost is called each time a click outside the editor gave the keyboard to the host. */
    HostKeyboard (juce::Component& webView, std::function<void()> gaveToHost);
    ~HostKeyboard();

    /** Starts (or stops) listening for clicks; either is harmless when already so. */
    void start();
    void stop();

    /** Sends a key nobody in the editor used to the host's top-level window, as X key events,
        where the editor sits in a foreign window; false where there is none (a standalone,
        whose own window is the top). keyval is an X keysym, state X's modifier mask.
    */
    bool passToHost (unsigned int keyval, unsigned int state);

private:
    /** The presses X has sent us; hands the keyboard to the host when one was outside the editor. */
    void handleButtonPresses();
    void respondToPresses();

    struct Xlib;
    juce::Component& webView;
    std::function<void()> gaveToHost;
    std::unique_ptr<Xlib> xlib;
    std::unique_ptr<DescriptorWatch> buttonWatch; // while listening for clicks

    bool listening() const { return buttonWatch != nullptr; }
};
} // namespace ruvo
