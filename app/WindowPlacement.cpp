/*
 * Chooses the main window's opening bounds from a saved position or the primary display. The size
 * passes through unchanged; only the position is adjusted.
 */
#include "app/WindowPlacement.h"

juce::Rectangle<int> initialWindowBounds (int width, int height, const juce::PropertySet* settings,
                                          const juce::Displays& displays)
{
    constexpr int missing = -100;

    if (settings != nullptr)
    {
        const auto x = settings->getIntValue ("windowX", missing);
        const auto y = settings->getIntValue ("windowY", missing);

        if (x != missing && y != missing && displays.getDisplayForRect ({ x, y, width, height }) != nullptr)
            return movedOntoDisplay ({ x, y, width, height }, displays);
    }

    if (const auto* primary = displays.getPrimaryDisplay())
        return juce::Rectangle<int> (width, height).withCentre (primary->userArea.getCentre());

    // With no primary display either, the position is the origin.
    return { width, height };
}

juce::Rectangle<int> movedOntoDisplay (juce::Rectangle<int> bounds, const juce::Displays& displays)
{
    const auto* display = displays.getDisplayForRect (bounds);

    if (display == nullptr)
        return bounds;

    const auto area = display->userArea;
    // The inner jmax keeps the upper limit from dropping below the lower one when the window
    // outgrows the area. With x from 0 to 1920 and a width of 1100, a saved 1500 becomes 820.
    return bounds.withPosition (
        juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX()),
        juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY()));
}
