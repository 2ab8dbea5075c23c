#pragma once

#include "app/DesktopScale.h"

/** What this X desktop says about its scale (see DesktopScale.h): GDK_SCALE from the
    environment, Gdk/WindowScalingFactor from the XSETTINGS manager of the default screen and
    Xft.dpi from the root window's X resources, read over a short connection of our own.
    Nothing at all where there is no X server. Message thread only (it waits on the server).
*/
ruvo::DesktopScale::Sources readDesktopScaleSources();

/** Sets the framework's global scale factor so that the standalone window and everything it
    opens come out at the desktop's scale, whatever the framework read from the display itself.
    Where the desktop says nothing, the framework's own reading stands. The standalone
    application only: inside a host the host's scale applies. Message thread only.
*/
void applyDesktopScale (const ruvo::DesktopScale::Sources& sources);
