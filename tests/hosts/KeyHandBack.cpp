/*
 * Walks two levels down from the host's window, taking the largest child at each, then sends the
 * window found there a synthetic press and release over an X connection of its own, closed on
 * every return.
 */
#include "hosts/KeyHandBack.h"

#include <X11/Xlib.h>

#include <initializer_list>
#include <memory>

namespace ruvo::test
{
namespace
{
/** The largest child of the window, or 0. */
Window largestChild (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    Window largest = 0;
    // Starting at 0 with a strict comparison, the first of equally large children wins: 1 x 1 then
    // 1100 x 700 gives areas 1 and 770000, so the second is kept.
    long largestArea = 0;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0 &&
            (long) attributes.width * attributes.height > largestArea)
        {
            largest = children[i];
            largestArea = (long) attributes.width * attributes.height;
        }
    }

    // Xlib allocates the list and the caller frees it; it is null for a childless window.
    if (children != nullptr)
        XFree (children);

    return largest;
}
} // namespace

bool handKeyToPlugin (unsigned long hostWindow, unsigned int keysym)
{
    const std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), &XCloseDisplay);

    if (display == nullptr)
        return false;

    // The host's window holds the framework's embedding window, which holds the plug-in's.
    const auto embedding = largestChild (display.get(), (Window) hostWindow);
    const auto plugin = embedding != 0 ? largestChild (display.get(), embedding) : 0;
    // Gives 0 when no key of the current keyboard mapping produces the keysym.
    const auto keycode = XKeysymToKeycode (display.get(), (KeySym) keysym);

    if (plugin == 0 || keycode == 0)
        return false;

    for (const auto type : { KeyPress, KeyRelease })
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.display = display.get();
        event.xkey.window = plugin;
        event.xkey.root = DefaultRootWindow (display.get());
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = keycode;
        // With propagation on, an ancestor selecting these events receives them if the plug-in's
        // window does not.
        XSendEvent (display.get(), plugin, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }

    // Waits until the server has processed both events; true therefore means sent, not handled by
    // the plug-in.
    XSync (display.get(), False);
    return true;
}
} // namespace ruvo::test
