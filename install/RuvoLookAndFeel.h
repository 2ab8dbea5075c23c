#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The dialogs' dark, amber-accented look: colours only, the framework's drawing unchanged. */
namespace RuvoPlugins
{
namespace DialogColours
{
constexpr juce::uint32 background = 0xff1b1a19; // near-black
constexpr juce::uint32 widget = 0xff262422;     // dark grey
constexpr juce::uint32 outline = 0xff3a3632;    // grey
constexpr juce::uint32 text = 0xfff2efe9;       // off-white
constexpr juce::uint32 accent = 0xfff5a524;     // amber
} // namespace DialogColours

class RuvoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Message thread only, like every look-and-feel. */
    RuvoLookAndFeel();
    ~RuvoLookAndFeel() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoLookAndFeel)
};

/** The look-and-feel that every open dialog shares: the one that lives, or a new one when none
    does. The process keeps only a weak reference (under a spin lock); the dialogs holding the
    returned pointer keep it alive, and the last of them to go destroys it. Message thread only.
*/
std::shared_ptr<RuvoLookAndFeel> sharedLookAndFeel();
} // namespace RuvoPlugins
