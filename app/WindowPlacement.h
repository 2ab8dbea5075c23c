#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the main window opens, for a window of the given size: at the position saved under
    "windowX" and "windowY" when both are there and neither is -100 (the framework's "no
    position" marker), moved as far as needed to lie inside the user area of the display that
    holds it; otherwise centred on the primary display. Message thread only.
*/
juce::Rectangle<int> initialWindowBounds (int width, int height, const juce::PropertySet* settings,
                                          const juce::Displays& displays);

/** The rectangle moved as far as needed to lie inside the user area of the display that holds
    most of it (as far as it fits). Message thread only.
*/
juce::Rectangle<int> movedOntoDisplay (juce::Rectangle<int> bounds, const juce::Displays& displays);
