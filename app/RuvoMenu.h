#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's menu bar model: empty, and never attached, so no menu bar shows. */
class RuvoMenu : public juce::MenuBarModel
{
public:
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
};
