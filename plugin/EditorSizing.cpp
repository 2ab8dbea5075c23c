#include "plugin/EditorSizing.h"

#include <cmath>

namespace EditorSizing
{
juce::Rectangle<int> fitInside (juce::Rectangle<int> area, double proportion)
{
    const auto width = std::max (1, area.getWidth());
    const auto height = std::max (1, area.getHeight());

    if (! (proportion > 0.0) || ! std::isfinite (proportion))
        return area.withSize (width, height);

    // Built from the shorter side (long = round (short * p)), as the framework rounds a size at
    // the proportion, so that its own check afterwards leaves the size as it is.
    const auto wide = proportion >= 1.0;
    const auto p = wide ? proportion : 1.0 / proportion;
    const auto longSide = wide ? width : height;
    auto shortSide = std::max (1, std::min (wide ? height : width, (int) std::ceil (longSide / p)));

    while (shortSide > 1 && juce::roundToInt (shortSide * p) > longSide)
        --shortSide;

    const auto fittedLong = std::max (1, juce::roundToInt (shortSide * p));
    return wide ? area.withSize (fittedLong, shortSide) : area.withSize (shortSide, fittedLong);
}

Constrainer::Constrainer (bool inPluginHost)
    : answersInsideHostSizes (inPluginHost)
{
    setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setFixedAspectRatio (EditorSizing::aspectRatio);
}

void Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                               const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                               bool isStretchingBottom, bool isStretchingRight)
{
    if (answersInsideHostSizes && ! dragging && getFixedAspectRatio() > 0.0)
    {
        // Within the limits first: their corners are of the proportion, so the size fitted inside
        // the clamped area stays within them.
        const auto clamped =
            bounds.withSize (juce::jlimit (getMinimumWidth(), getMaximumWidth(), bounds.getWidth()),
                             juce::jlimit (getMinimumHeight(), getMaximumHeight(), bounds.getHeight()));
        bounds = fitInside (clamped, getFixedAspectRatio());
    }

    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
}
} // namespace EditorSizing
