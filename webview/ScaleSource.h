#pragma once

// One scale for the page: the one JUCE draws the editor at (the display's scale times the host's
// scale factor). The editor hands it to the helper, which renders at it and lays the page out at
// the editor's logical size, whatever GDK_SCALE or the X resources say. Plain C++ shared with the
// helper; pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::ScaleSource
{
/** How the helper realises a scale: GTK's whole-number window scale, times WebKit's zoom for
    the rest (1.5 = window scale 1, zoom 1.5), so that CSS size times devicePixelRatio is the
    physical size and CSS size is the editor's logical size.
*/
struct EngineScale
{
    int windowScale = 1;
    double zoom = 1.0;
};

/** Scales outside 0.25..8 are treated as a fault of the caller and read as 1. */
EngineScale engineScaleFor (double scale);

/** The same scale within a window scale already in force (GTK's is one for the whole display,
    shared by every view of a helper): the zoom does the rest, below 1 where the scale is below
    the window scale.
*/
EngineScale engineScaleWithin (double scale, int windowScale);

/** The text of a scale on the helper's command line and in its "scale" command, and back. */
std::string scaleText (double scale);
std::optional<double> parseScale (std::string_view text);

/** The environment variables that would make GTK scale the page a second time; the helper
    drops them before GTK starts.
*/
constexpr const char* overriddenVariables[] = { "GDK_SCALE", "GDK_DPI_SCALE" };
} // namespace ruvo::ScaleSource
