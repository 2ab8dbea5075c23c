#include "app/WindowPlacement.h"

juce::Rectangle<int> initialWindowBounds (int width, int height, const juce::PropertySet* settings,
                                          const juce::Displays& displays)
{
    constexpr int missing = -100;

    if (settings != nullptr)
    {
        const auto x = settings->getIntValue ("windowX", missing);
        const auto y = settings->getIntValue ("windowY", missing);

        if (x != missing && y != missing)
            if (const auto* display = displays.getDisplayForRect ({ x, y, width, height }))
            {
                const auto area = display->userArea;
                return { juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - width), x),
                         juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - height), y), width,
                         height };
            }
    }

    if (const auto* primary = displays.getPrimaryDisplay())
        return juce::Rectangle<int> (width, height).withCentre (primary->userArea.getCentre());

    return { width, height };
}
