#include "app/RuvoStandaloneWindow.h"

#include "app/WindowPlacement.h"
#include "plugin/EditorSizing.h"

RuvoStandaloneWindow::RuvoStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                            juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, juce::String(), nullptr,
                                    juce::Array<PluginInOuts> { PluginInOuts { 0, 2 } }, false)
{
    setUsingNativeTitleBar (true);
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (backgroundArgb));
    setOpaque (true);
    repaint();
    hideTextButtons();
    placeAtEditorSize();
}

void RuvoStandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();

    // The framework lays its "Options" button out again on every resize.
    hideTextButtons();
}

void RuvoStandaloneWindow::hideTextButtons()
{
    for (auto* child : getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            child->setVisible (false);
}

void RuvoStandaloneWindow::placeAtEditorSize()
{
    // The framework sized and placed the window around its own title bar and borders, and
    // the editor followed every change of them; with the native title bar the window is
    // just the editor, so size and place it again by the framework's rules.
    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            editor->setSize (EditorSizing::initialWidth, EditorSizing::initialHeight);

    auto* settings = getPluginHolder() != nullptr ? getPluginHolder()->settings.get() : nullptr;
    setBoundsConstrained (
        initialWindowBounds (getWidth(), getHeight(), settings, juce::Desktop::getInstance().getDisplays()));
}
