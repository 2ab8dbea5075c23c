#include "webview/HostKeyboard.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <utility>

namespace ruvo
{
/** The few Xlib calls, borrowed from the copy the framework has loaded, on a connection of
    our own.
*/
struct HostKeyboard::Xlib
{
    template <typename Function>
    bool find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    Xlib()
    {
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);

        if (library == nullptr || ! find (openDisplay, "XOpenDisplay") || ! find (closeDisplay, "XCloseDisplay") ||
            ! find (queryPointer, "XQueryPointer") || ! find (queryTree, "XQueryTree") || ! find (xFree, "XFree") ||
            ! find (setInputFocus, "XSetInputFocus") || ! find (flush, "XFlush") || ! find (sync, "XSync") ||
            ! find (sendEvent, "XSendEvent") || ! find (keysymToKeycode, "XKeysymToKeycode") ||
            ! find (translate, "XTranslateCoordinates") || ! find (attributes, "XGetWindowAttributes") ||
            ! find (internAtom, "XInternAtom") || ! find (getProperty, "XGetWindowProperty"))
            return;

        display = openDisplay (nullptr);

        if (display != nullptr)
            wmState = internAtom (display, "WM_STATE", False);

        // Raw button presses reach every client that asks for them on the root window, whoever
        // owns the window clicked, and however short the click.
        inputLibrary = dlopen ("libXi.so.6", RTLD_NOW);

        if (display == nullptr || inputLibrary == nullptr || ! find (pending, "XPending") ||
            ! find (nextEvent, "XNextEvent") || ! find (defaultRoot, "XDefaultRootWindow") ||
            ! find (connectionNumber, "XConnectionNumber") || ! find (eventsQueued, "XEventsQueued"))
            return;

        struct EventMask
        {
            int deviceid;
            int mask_len;
            unsigned char* mask;
        };

        using SelectEvents = int (*) (Display*, Window, EventMask*, int);
        auto select = reinterpret_cast<SelectEvents> (dlsym (inputLibrary, "XISelectEvents"));
        unsigned char bits[4] = {};
        constexpr int allMasterDevices = 1, rawButtonPress = 15;
        bits[rawButtonPress / 8] |= (unsigned char) (1 << (rawButtonPress % 8));
        EventMask mask { allMasterDevices, (int) sizeof (bits), bits };

        if (select != nullptr && select (display, defaultRoot (display), &mask, 1) == 0)
        {
            flush (display);
            watchingButtons = true;
        }
    }

    /** Whether events wait in Xlib's own queue: read there by a round trip of ours, they will
        not make the descriptor readable again.
    */
    bool eventsWaiting() const { return eventsQueued (display, QueuedAlready) > 0; }

    /** Whether a button went down anywhere since the last call. */
    bool buttonPressed() const
    {
        auto pressed = false;

        while (pending (display) > 0)
        {
            XEvent event;
            nextEvent (display, &event);
            pressed = pressed || event.type == GenericEvent;
        }

        return pressed;
    }

    ~Xlib()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            dlclose (library);

        if (inputLibrary != nullptr)
            dlclose (inputLibrary);
    }

    /** The host's top-level window around this one, or 0: the outermost ancestor that a window
        manager manages (it has WM_STATE), or else the ancestor just below the root. A window
        manager's frame around the host's window takes no keys and gives the focus on.
    */
    Window topLevelOf (Window window, Window& root) const
    {
        Window managed = 0;

        for (;;)
        {
            if (isManaged (window))
                managed = window;

            Window parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (queryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;

            if (children != nullptr)
                xFree (children);

            if (parent == root || parent == 0)
                return managed != 0 ? managed : window;

            window = parent;
        }
    }

    bool isManaged (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;

        if (getProperty (display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
            return false;

        if (data != nullptr)
            xFree (data);

        return type != None;
    }

    void* library = nullptr;
    void* inputLibrary = nullptr;
    Display* display = nullptr;
    Atom wmState = None;
    bool watchingButtons = false;
    int (*pending) (Display*) = nullptr;
    int (*eventsQueued) (Display*, int) = nullptr;
    int (*connectionNumber) (Display*) = nullptr;
    int (*nextEvent) (Display*, XEvent*) = nullptr;
    Window (*defaultRoot) (Display*) = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Bool (*queryPointer) (Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*xFree) (void*) = nullptr;
    int (*setInputFocus) (Display*, Window, int, Time) = nullptr;
    int (*flush) (Display*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    Bool (*translate) (Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    Status (*attributes) (Display*, Window, XWindowAttributes*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*getProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                        unsigned char**) = nullptr;
};

HostKeyboard::HostKeyboard (juce::Component& webViewToWatch, std::function<void()> gaveToHostToUse)
    : webView (webViewToWatch),
      gaveToHost (std::move (gaveToHostToUse))
{
}

HostKeyboard::~HostKeyboard() { stop(); }

void HostKeyboard::start()
{
    if (xlib == nullptr)
        xlib = std::make_unique<Xlib>();

    if (listening() || ! xlib->watchingButtons)
        return;

    buttonWatch =
        std::make_unique<DescriptorWatch> (xlib->connectionNumber (xlib->display), [this] { handleButtonPresses(); });

    // Presses read in with another reply before now would not wake us.
    if (xlib->eventsWaiting())
        handleButtonPresses();
}

void HostKeyboard::stop() { buttonWatch.reset(); }

bool HostKeyboard::passToHost (unsigned int keyval, unsigned int state)
{
    if (xlib == nullptr)
        xlib = std::make_unique<Xlib>();

    auto& x = *xlib;
    auto* peer = webView.getPeer();

    if (x.display == nullptr || peer == nullptr)
        return false;

    const auto ownWindow = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    Window root = 0;
    const auto topLevel = x.topLevelOf (ownWindow, root);

    if (topLevel == 0 || topLevel == ownWindow)
        return false;

    const auto keycode = x.keysymToKeycode (x.display, (KeySym) keyval);

    if (keycode == 0)
        return false;

    for (const auto type : { KeyPress, KeyRelease })
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.display = x.display;
        event.xkey.window = topLevel;
        event.xkey.root = root;
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.state = state;
        event.xkey.keycode = keycode;
        x.sendEvent (x.display, topLevel, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }

    x.flush (x.display);

    // Our round trips above may have read a press in with their replies.
    if (listening() && x.eventsWaiting())
        handleButtonPresses();

    return true;
}

void HostKeyboard::handleButtonPresses()
{
    // Our round trips while responding can read the next press in with a reply; the descriptor
    // will not wake us for that one.
    do
        respondToPresses();
    while (listening() && xlib->eventsWaiting());
}

void HostKeyboard::respondToPresses()
{
    auto* peer = webView.getPeer();
    auto& x = *xlib;

    if (peer == nullptr || ! webView.hasKeyboardFocus (true))
    {
        x.buttonPressed();
        return;
    }

    const auto ownWindow = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    Window root = 0;
    const auto topLevel = x.topLevelOf (ownWindow, root);

    // Our own top-level window: the window manager hands the focus around.
    if (topLevel == 0 || topLevel == ownWindow)
    {
        x.buttonPressed();
        return;
    }

    // Presses while the web view did not have the keyboard were drained above.
    if (! x.buttonPressed())
        return;

    Window pointerRoot = 0, pointerChild = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;

    if (x.queryPointer (x.display, root, &pointerRoot, &pointerChild, &rootX, &rootY, &windowX, &windowY, &mask) == 0)
        return;

    int left = 0, top = 0;
    Window unused = 0;
    XWindowAttributes area {};

    if (x.translate (x.display, ownWindow, root, 0, 0, &left, &top, &unused) == 0 ||
        x.attributes (x.display, ownWindow, &area) == 0)
        return;

    const auto inside = rootX >= left && rootX < left + area.width && rootY >= top && rootY < top + area.height;

    if (inside)
        return;

    // The server has the host's window focused before the framework lets go of its own focus,
    // or it would hand the input focus straight back to its key window.
    x.setInputFocus (x.display, topLevel, RevertToParent, CurrentTime);
    x.sync (x.display, False);
    webView.giveAwayKeyboardFocus();

    if (gaveToHost != nullptr)
        gaveToHost();
}
} // namespace ruvo
