#include "webview/helper/ClickFocus.h"

#include <gdk/gdkx.h>

namespace
{
// Long enough for a busy host to answer the window manager; short enough that the focus is
// the host's again soon after, whatever it does with it. Only this long after a click is the
// focus looked at again: nothing runs while the page is left alone.
constexpr guint checkIntervalMs = 50;
constexpr int checksAfterClick = 20;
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

/** Tells the plug, as its embedder would, that the window holding it is the active one (GTK
    marks a plug active only on XEmbed's word). */
void activate (Display* display, Window plugWindow, Time time)
{
    constexpr long xembedWindowActivate = 1;
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = plugWindow;
    message.xclient.message_type = XInternAtom (display, "_XEMBED", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long> (time);
    message.xclient.data.l[1] = xembedWindowActivate;
    XSendEvent (display, plugWindow, False, NoEventMask, &message);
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
        window = GDK_WINDOW (g_object_ref (plugWindow));
}

ClickFocus::~ClickFocus()
{
    if (checking != 0)
        g_source_remove (checking);

    if (window != nullptr)
        g_object_unref (window);
}

gboolean ClickFocus::pressed (GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto& self = *static_cast<ClickFocus*> (data);

    if (self.window != nullptr && event->send_event == 0)
    {
        self.clickTime = event->time;
        self.checksLeft = checksAfterClick;
        self.takenBack = 0;
        self.takeFocus (false);

        // Embedders tell the plug of activation only now and then (some never, some only as
        // their own window is raised); a click into the page is the user making it active.
        if (gtk_window_is_active (GTK_WINDOW (self.plug)) == FALSE)
        {
            activate (GDK_WINDOW_XDISPLAY (self.window), GDK_WINDOW_XID (self.window), event->time);
            XFlush (GDK_WINDOW_XDISPLAY (self.window));
        }

        if (self.checking == 0)
            self.checking = g_timeout_add (checkIntervalMs, &ClickFocus::checkAgain, &self);
    }

    return FALSE;
}

gboolean ClickFocus::checkAgain (gpointer data)
{
    auto& self = *static_cast<ClickFocus*> (data);

    if (self.takenBack < maxTakeBacks)
        self.takeFocus (true);

    if (--self.checksLeft > 0 && self.takenBack < maxTakeBacks)
        return G_SOURCE_CONTINUE;

    self.checking = 0;
    return G_SOURCE_REMOVE;
}

void ClickFocus::takeFocus (bool again)
{
    auto* display = GDK_WINDOW_XDISPLAY (window);
    const auto plugWindow = GDK_WINDOW_XID (window);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);

    if (focus == None || focus == PointerRoot || isWithin (display, focus, plugWindow))
        return;

    const auto topLevel = topLevelOf (display, plugWindow);

    if (topLevel == 0 || ! isWithin (display, focus, topLevel) || (again && ! pointerIsOver (display, plugWindow)))
        return;

    if (again)
        ++takenBack;

    // As of the click: never newer than what the user did since. A host that moved the focus
    // as of "now" (its answer to the window manager, handled after the click) makes the server
    // ignore that; while the pointer is still on the page, the focus is taken as of now too.
    XSetInputFocus (display, plugWindow, RevertToParent, clickTime);
    XGetInputFocus (display, &focus, &revert);

    if (! isWithin (display, focus, plugWindow) && pointerIsOver (display, plugWindow))
        XSetInputFocus (display, plugWindow, RevertToParent, CurrentTime);

    XFlush (display);
}
