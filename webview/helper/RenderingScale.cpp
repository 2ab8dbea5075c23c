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

void restoreWidth (GtkWidget* widget, GdkRectangle*, gpointer)
{
    g_signal_handlers_disconnect_by_func (widget, reinterpret_cast<gpointer> (&restoreWidth), nullptr);
    g_idle_add_full (
        G_PRIORITY_DEFAULT_IDLE,
        +[] (gpointer data) -> gboolean
        {
            gtk_widget_set_margin_end (GTK_WIDGET (data), 0);
            return G_SOURCE_REMOVE;
        },
        g_object_ref (widget), g_object_unref);
}

/** When the scale changes under a showing page and its logical size stays, WebKit lays the page
    out anew but keeps drawing it from a backing store of the old scale (soft at a higher one).
    A size change makes it draw at the new scale: one pixel narrower for one allocation, and back.
*/
void redrawAtNewScale (GtkWidget* widget)
{
    g_signal_handlers_disconnect_by_func (widget, reinterpret_cast<gpointer> (&restoreWidth), nullptr);
    g_signal_connect_after (widget, "size-allocate", G_CALLBACK (&restoreWidth), nullptr);
    gtk_widget_set_margin_end (widget, 1);
}
} // namespace

void prepareEnvironment()
{
    for (const auto* name : ruvo::ScaleSource::overriddenVariables)
        unsetenv (name);
}

void apply (WebKitWebView* view, double scale)
{
    const auto engineScale = ruvo::ScaleSource::engineScaleFor (scale);
    const auto windowScaleChanged = engineScale.windowScale != currentWindowScale;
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

    if (windowScaleChanged && gtk_widget_get_mapped (GTK_WIDGET (view)))
        redrawAtNewScale (GTK_WIDGET (view));
}

void applyWithinWindowScale (WebKitWebView* view, double scale)
{
    webkit_web_view_set_zoom_level (view, ruvo::ScaleSource::engineScaleWithin (scale, currentWindowScale).zoom);
}

int windowScale() { return currentWindowScale; }
} // namespace RenderingScale
