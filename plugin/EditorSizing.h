#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's fixed geometry: its size on opening, its resize limits and its proportion. */
namespace EditorSizing
{
constexpr int initialWidth = 1100;
constexpr int initialHeight = 700;
constexpr int minWidth = 660;
constexpr int minHeight = 420;
constexpr int maxWidth = 2200;
constexpr int maxHeight = 1400;
constexpr double aspectRatio = (double) initialWidth / (double) initialHeight;

/** The largest size of this proportion that fits inside the area (at least 1 x 1). */
juce::Rectangle<int> fitInside (juce::Rectangle<int> area, double proportion);

/** The editor's limits and proportion. In a plug-in host, a size the host hands over is answered
    with the largest size of the proportion inside it, within the limits, the answer the framework
    gives VST3 hosts; otherwise a host whose window keeps another proportion (an LV2 host's) would
    show only part of the editor. The standalone window, which takes the editor's answer as its
    own size, and a drag on the corner resizer keep the framework's rule, under which dragging
    one edge alone still grows the editor.
*/
class Constrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit Constrainer (bool inPluginHost);

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    void resizeStart() override { dragging = true; }
    void resizeEnd() override { dragging = false; }

private:
    const bool answersInsideHostSizes;
    bool dragging = false;
};
} // namespace EditorSizing
