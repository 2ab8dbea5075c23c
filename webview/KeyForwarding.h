#pragma once

// Keys between the editor and the page, as X keysyms (which are GDK's key values) and GDK's
// modifier bits: keys the editor receives for the page (a host such as jalv.gtk3 forwards its
// keys to the plug-in's window, not to the page's), and keys the page did not handle, which go
// back into JUCE's normal key propagation towards the host. Pure functions; any thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::KeyForwarding
{
struct GdkKey
{
    unsigned int keyval = 0;
    unsigned int state = 0; // GDK modifier mask
};

/** GDK's bits for the modifiers we pass on. */
constexpr unsigned int shiftMask = 1u << 0, controlMask = 1u << 2, altMask = 1u << 3, superMask = 1u << 26;

std::optional<GdkKey> gdkKeyFor (const juce::KeyPress&);
std::optional<juce::KeyPress> keyPressFor (GdkKey);

/** A key's text in the helper's key frames ("<keyval> <state>"), and back. */
std::string keyText (GdkKey);
std::optional<GdkKey> parseKey (std::string_view);
} // namespace ruvo::KeyForwarding
