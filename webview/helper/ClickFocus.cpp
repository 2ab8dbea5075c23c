#include "webview/helper/ClickFocus.h"

#include <gdk/gdkx.h>

namespace
{
// Long enough for a busy host to answer the window manager; short enough that the focus is
// the host's again soon after, whatever it does with it.
constexpr gint64 takeBackPeriod = G_USEC_PER_SEC;
constexpr int maxTakeBacks = 3;

/** Whether window is ancestor or one of its descendants. */
bool isWithin (Display* display, Window window, Window ancestor)
{
    while (window != 0 && window != ancestor)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;

        if (children != nullptr)
            XFree (children);

        window = parent == root ? 0 : parent;
    }

    return window != 0;
}

/** The window's ancestor just below the root: the host's window, or the frame around it. */
Window topLevelOf (Display* display, Window window)
{
    for (;;)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        if (parent == root || parent == 0)
            return window;

        window = parent;
    }
}

bool pointerIsOver (Display* display, Window window)
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0, width = 0, height = 0, border = 0, depth = 0;
    int left = 0, top = 0;

    return XQueryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) != 0 &&
           XGetGeometry (display, window, &root, &left, &top, &width, &height, &border, &depth) != 0 && x >= 0 &&
           y >= 0 && x < (int) width && y < (int) height;
}
} // namespace

ClickFocus::ClickFocus (GtkWidget* plugToUse, GtkWidget* view)
    : plug (plugToUse)
{
    // Before the view's own handler, which focuses what the click is on.
    g_signal_connect (view, "button-press-event", G_CALLBACK (&ClickFocus::pressed), this);

    if (auto* plugWindow = gtk_widget_get_window (plug); plugWindow != nullptr && GDK_IS_X11_WINDOW (plugWindow))
    {
        window = GDK_WINDOW (g_object_ref (plugWindow));
        gdk_window_add_filter (window, &ClickFocus::filter, this);
    }
}

ClickFocus::~ClickFocus()
{
    if (window != nullptr)
    {
        gdk_window_remove_filter (window, &ClickFocus::filter, this);
        g_object_unref (window);
    }
}

gboolean ClickFocus::pressed (GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto& self = *static_cast<ClickFocus*> (data);

    if (self.window != nullptr && event->send_event == 0)
    {
        self.clickTime = event->time;
        self.clickedAt = g_get_monotonic_time();
        self.takenBack = 0;
        self.takeFocus (false);
    }

    return FALSE;
}

GdkFilterReturn ClickFocus::filter (GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto& self = *static_cast<ClickFocus*> (data);
    const auto& event = *static_cast<XEvent*> (native);

    if (event.type == FocusOut && event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior &&
        event.xfocus.detail != NotifyPointer && self.takenBack < maxTakeBacks &&
        g_get_monotonic_time() - self.clickedAt < takeBackPeriod)
        self.takeFocus (true);

    return GDK_FILTER_CONTINUE;
}

void ClickFocus::takeFocus (bool afterLoss)
{
    auto* display = GDK_WINDOW_XDISPLAY (window);
    const auto plugWindow = GDK_WINDOW_XID (window);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);

    if (focus == None || focus == PointerRoot || isWithin (display, focus, plugWindow))
        return;

    const auto topLevel = topLevelOf (display, plugWindow);

    if (topLevel == 0 || ! isWithin (display, focus, topLevel) || (afterLoss && ! pointerIsOver (display, plugWindow)))
        return;

    if (afterLoss)
        ++takenBack;

    // As of the click: never newer than what the user did since.
    XSetInputFocus (display, plugWindow, RevertToParent, clickTime);
    XFlush (display);
}
