#pragma once

#include <gtk/gtk.h>

/** A click into the page gives the plug X's input focus when the host's window holds it.

    A window manager focuses the host's window on the click (and asks the host to take the
    focus, as of that click), so the embedder's own move of the focus to the plug, made with an
    older time, is ignored, and a host that answers the window manager late moves the focus
    from the plug back to a window of its own. Keys then went to the host's window instead of
    the page. The plug takes the focus as of the click itself, and, for a second after the
    click, takes it back if the host's window claims it while the pointer stays on the page
    (GDK tells a plug of XEmbed's focus only, not of X's). A
    focus in another client's window, or no window manager at all (where the focus follows the
    pointer or the embedder), is left alone. The click also makes the plug active, as XEmbed's
    activation message does, where the embedder has not: on Debian 13 (WebKitGTK 2.54, GTK
    3.24.49) a click focuses a field of the page only in an active window. GTK thread.
*/
class ClickFocus
{
public:
    ClickFocus (GtkWidget* plug, GtkWidget* view);
    ~ClickFocus();

    ClickFocus (const ClickFocus&) = delete;
    ClickFocus& operator= (const ClickFocus&) = delete;

private:
    static gboolean pressed (GtkWidget*, GdkEventButton*, gpointer);
    static gboolean checkAgain (gpointer);
    void takeFocus (bool again);

    GtkWidget* plug;
    GdkWindow* window = nullptr;
    guint32 clickTime = 0;
    guint checking = 0; // the source of the checks after a click, while they run
    int checksLeft = 0, takenBack = 0;
};
