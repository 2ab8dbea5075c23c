#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The standalone application's main window: the framework's standalone window with a
    native title bar, our background colour and no way to reach the audio settings.
    Message thread only.
*/
class RuvoStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    /** The framework's window creates and owns the plug-in holder from these settings:
        0 inputs, 2 outputs, no MIDI devices opened automatically. The settings stay
        owned by the caller.
    */
    RuvoStandaloneWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings);

    void resized() override;

    static constexpr juce::uint32 backgroundArgb = 0xff141312;

private:
    void hideTextButtons();
    void placeAtEditorSize();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoStandaloneWindow)
};
