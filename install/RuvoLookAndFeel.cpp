/*
 * Builds the dialogs' look from one small palette and gives its callers the same instance for as
 * long as one of them holds it. The constructor passes a colour scheme to the framework, then sets
 * single colours on top. Ownership stays with the callers, since the shared slot holds a weak
 * reference.
 */
#include "install/RuvoLookAndFeel.h"

namespace RuvoPlugins
{
namespace
{
juce::LookAndFeel_V4::ColourScheme dialogScheme()
{
    using namespace DialogColours;
    // windowBackground, widgetBackground, menuBackground, outline, defaultText, defaultFill,
    // highlightedText, highlightedFill, menuText.
    return { juce::Colour (background), juce::Colour (widget), juce::Colour (background),
             juce::Colour (outline),    juce::Colour (text),   juce::Colour (accent),
             juce::Colour (background), juce::Colour (accent), juce::Colour (text) };
}

struct SharedReference
{
    juce::SpinLock lock;
    std::weak_ptr<RuvoLookAndFeel> lookAndFeel;
};

SharedReference& sharedReference()
{
    static SharedReference instance;
    return instance;
}
} // namespace

RuvoLookAndFeel::RuvoLookAndFeel()
    : juce::LookAndFeel_V4 (dialogScheme())
{
    using namespace DialogColours;
    // These follow the base constructor, which has already filled the colour ids from the scheme,
    // so the values set here win.
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (background));
    setColour (juce::AlertWindow::textColourId, juce::Colour (text));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (outline));
    setColour (juce::TextButton::buttonColourId, juce::Colour (widget));
    setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (outline));
}

RuvoLookAndFeel::~RuvoLookAndFeel() = default;

std::shared_ptr<RuvoLookAndFeel> sharedLookAndFeel()
{
    auto& shared = sharedReference();
    const juce::SpinLock::ScopedLockType guard (shared.lock);

    // Testing and taking ownership are one step, so the object can't be destroyed between the
    // check and the return.
    if (auto live = shared.lookAndFeel.lock())
        return live;

    auto fresh = std::make_shared<RuvoLookAndFeel>();
    // A strong reference here would keep the object alive until static destruction.
    shared.lookAndFeel = fresh;
    return fresh;
}
} // namespace RuvoPlugins
