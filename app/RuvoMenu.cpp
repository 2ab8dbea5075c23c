/*
 * Answers menu bar queries with empty results and ignores selections.
 */
#include "app/RuvoMenu.h"

juce::StringArray RuvoMenu::getMenuBarNames() { return {}; }
juce::PopupMenu RuvoMenu::getMenuForIndex (int, const juce::String&) { return {}; }
void RuvoMenu::menuItemSelected (int, int) {}
