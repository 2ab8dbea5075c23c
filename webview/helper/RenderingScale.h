#pragma once

#include <webkit2/webkit2.h>

/** The page is drawn at the editor's scale alone (see webview/ScaleSource.h). GTK thread. */
namespace RenderingScale
{
/** Drops what would make GTK scale the page on its own; before gtk_init. */
void prepareEnvironment();

/** Renders the view at the scale, with its CSS size the plug's size divided by it. */
void apply (WebKitWebView*, double scale);

/** Renders the view at the scale within the window scale now in force, which stays: the other
    views of the helper are laid out at it. */
void applyWithinWindowScale (WebKitWebView*, double scale);

/** GTK's window scale now in force, to convert the socket's physical size. */
int windowScale();
} // namespace RenderingScale
