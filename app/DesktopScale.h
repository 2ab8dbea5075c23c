#pragma once

// The scale a GTK application would take on this X desktop, from the three places the desktop
// says it: the GDK_SCALE variable, the XSETTINGS manager's Gdk/WindowScalingFactor and the X
// resources' Xft.dpi. Pure functions over the raw texts and bytes, any thread; reading them from
// the X server is DesktopScaleFollower's job.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::DesktopScale
{
/** Scales beyond this are a garbled setting, not a desktop: a 1100 px window would not fit.
    A setting that is there but garbled reads as 1, GTK's own default; one that is not there
    leaves the word to the next place.
*/
constexpr int largestScale = 8;

/** What the desktop says, each as found (empty where it says nothing). */
struct Sources
{
    std::optional<std::string> gdkScale;    // the variable's text, when set
    std::optional<int> windowScalingFactor; // from the XSETTINGS manager
    std::optional<double> xftDpi;           // from the X resources
};

/** GDK_SCALE as GTK reads it: the whole number it starts with, and 1 for anything that is not
    a positive one (GTK's own fallback), or beyond largestScale.
*/
int scaleFromGdkScale (std::string_view text);

/** Xft.dpi from the text of the root window's RESOURCE_MANAGER property ("name:\tvalue" lines,
    as xrdb writes them); also as "Xft*dpi", "*.dpi" or "*dpi", the more specific name winning.
    Empty when not there; 0 when there but not a positive number.
*/
std::optional<double> xftDpiFromResources (std::string_view resources);

/** The whole scale an Xft.dpi stands for: dpi / 96 rounded to the nearest whole number, at
    least 1; 1 beyond largestScale or for what is not a positive number.
*/
int scaleFromXftDpi (double dpi);

/** Gdk/WindowScalingFactor from the bytes of the _XSETTINGS_SETTINGS property (the XSETTINGS
    wire format, either byte order): 1 when outside 1..largestScale; empty when missing, not an
    integer, or when the bytes end or contradict themselves before it.
*/
std::optional<int> windowScalingFactorFromSettings (std::string_view bytes);

/** GTK's order: GDK_SCALE whenever it is set, then XSETTINGS, then Xft.dpi. Empty when the
    desktop says nothing, so that the framework's own reading of the display stands.
*/
std::optional<int> desktopScale (const Sources& sources);

/** The framework's global scale factor that makes the window come out at the desktop's scale
    on a display the framework already draws at frameworkScale.
*/
float globalScaleFactorFor (int scale, double frameworkScale);
} // namespace ruvo::DesktopScale
