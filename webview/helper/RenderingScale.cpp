#include "webview/helper/RenderingScale.h"

#include "webview/ScaleSource.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace RenderingScale
{
namespace
{
int currentWindowScale = 1;
}

void prepareEnvironment()
{
    for (const auto* name : ruvo::ScaleSource::overriddenVariables)
        unsetenv (name);
}

void apply (WebKitWebView* view, double scale)
{
    const auto engineScale = ruvo::ScaleSource::engineScaleFor (scale);
    // A change while a page shows lays it out at the new scale, but WebKit keeps drawing it from
    // a backing store of the old one (soft at a higher scale): the editor starts a helper again
    // for a scale that arrives before the first page.
    currentWindowScale = engineScale.windowScale;

    if (auto* display = gdk_display_get_default(); display != nullptr && GDK_IS_X11_DISPLAY (display))
        gdk_x11_display_set_window_scale (display, engineScale.windowScale);

    // Text follows the scale like everything else, not the X resources' DPI as well: at
    // Xft.dpi 192 it would otherwise come out twice as large.
    if (auto* settings = gtk_settings_get_default())
        g_object_set (settings, "gtk-xft-dpi", 96 * 1024, nullptr);

    if (view == nullptr)
        return;

    webkit_web_view_set_zoom_level (view, engineScale.zoom);
}

int windowScale() { return currentWindowScale; }
} // namespace RenderingScale
