#include "app/RuvoStandaloneWindow.h"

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
