#include "app/DesktopScaleFollower.h"

#include "app/WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

/** The few Xlib calls, borrowed from the copy the framework has loaded, on a connection of
    our own that hears of changes to the resources and the settings manager.
*/
class DesktopScaleFollower::Connection
{
public:
    Connection()
    {
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);

        if (library == nullptr || ! find (openDisplay, "XOpenDisplay") || ! find (closeDisplay, "XCloseDisplay") ||
            ! find (internAtom, "XInternAtom") || ! find (selectionOwner, "XGetSelectionOwner") ||
            ! find (windowProperty, "XGetWindowProperty") || ! find (xFree, "XFree") || ! find (grab, "XGrabServer") ||
            ! find (ungrab, "XUngrabServer") || ! find (sync, "XSync") || ! find (defaultRoot, "XDefaultRootWindow") ||
            ! find (defaultScreen, "XDefaultScreen") || ! find (selectInput, "XSelectInput") ||
            ! find (pending, "XPending") || ! find (nextEvent, "XNextEvent") ||
            ! find (connectionNumber, "XConnectionNumber"))
            return;

        display = openDisplay (nullptr);

        if (display == nullptr)
            return;

        root = defaultRoot (display);
        resourcesAtom = internAtom (display, "RESOURCE_MANAGER", False);
        settingsAtom = internAtom (display, "_XSETTINGS_SETTINGS", False);
        managerAtom = internAtom (display, "MANAGER", False);
        selectionAtom =
            internAtom (display, ("_XSETTINGS_S" + std::to_string (defaultScreen (display))).c_str(), False);

        // Changes of the root's properties, and a new manager's announcement (sent to the root).
        selectInput (display, root, PropertyChangeMask | StructureNotifyMask);
        sync (display, False);
    }

    ~Connection()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            dlclose (library);
    }

    int fileDescriptor() const { return display != nullptr ? connectionNumber (display) : -1; }

    ruvo::DesktopScale::Sources read()
    {
        ruvo::DesktopScale::Sources sources;

        if (display == nullptr)
            return sources;

        // The manager cannot go away between naming its window, being watched and handing over
        // the settings.
        grab (display);
        manager = selectionOwner (display, selectionAtom);

        if (manager != None)
        {
            selectInput (display, manager, PropertyChangeMask | StructureNotifyMask);

            if (const auto settings = property (manager, settingsAtom))
                sources.windowScalingFactor = ruvo::DesktopScale::windowScalingFactorFromSettings (*settings);
        }

        ungrab (display);

        if (const auto resources = property (root, resourcesAtom))
            sources.xftDpi = ruvo::DesktopScale::xftDpiFromResources (*resources);

        sync (display, False);
        return sources;
    }

    /** Takes every event that has arrived; whether one of them may change the scale. */
    bool scaleMayHaveChanged()
    {
        auto changed = false;

        while (display != nullptr && pending (display) > 0)
        {
            XEvent event;
            nextEvent (display, &event);

            if (event.type == PropertyNotify)
                changed = changed || (event.xproperty.window == root && event.xproperty.atom == resourcesAtom) ||
                          (event.xproperty.window == manager && event.xproperty.atom == settingsAtom);
            else if (event.type == ClientMessage)
                changed = changed || (event.xclient.message_type == managerAtom &&
                                      (Atom) event.xclient.data.l[1] == selectionAtom);
            else if (event.type == DestroyNotify)
                changed = changed || (manager != None && event.xdestroywindow.window == manager);
        }

        return changed;
    }

private:
    template <typename Function>
    bool find (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    /** A property of 8-bit items, as its bytes; at most a megabyte of it. */
    std::optional<std::string> property (Window window, Atom name) const
    {
        constexpr long longestIn32BitUnits = 256 * 1024;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (windowProperty (display, window, name, 0, longestIn32BitUnits, False, AnyPropertyType, &type, &format,
                            &items, &remaining, &data) != Success)
            return {};

        std::optional<std::string> bytes;

        if (data != nullptr && format == 8)
            bytes.emplace (reinterpret_cast<const char*> (data), items);

        if (data != nullptr)
            xFree (data);

        return bytes;
    }

    void* library = nullptr;
    Display* display = nullptr;
    Window root = None, manager = None;
    Atom resourcesAtom = None, settingsAtom = None, managerAtom = None, selectionAtom = None;

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Window (*selectionOwner) (Display*, Atom) = nullptr;
    int (*windowProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                           unsigned char**) = nullptr;
    int (*xFree) (void*) = nullptr;
    int (*grab) (Display*) = nullptr;
    int (*ungrab) (Display*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    Window (*defaultRoot) (Display*) = nullptr;
    int (*defaultScreen) (Display*) = nullptr;
    int (*selectInput) (Display*, Window, long) = nullptr;
    int (*pending) (Display*) = nullptr;
    int (*nextEvent) (Display*, XEvent*) = nullptr;
    int (*connectionNumber) (Display*) = nullptr;
};

namespace
{
/** Sets the global factor, keeping every window on the screen at its logical size (the
    framework would keep the physical one, shrinking the window's content at a larger scale),
    its top-left corner where it was on the screen, and the window inside the display.
*/
void applyGlobalScaleFactor (float factor)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto previous = desktop.getGlobalScaleFactor();

    if (std::abs (factor - previous) < 0.001f)
        return;

    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> windows;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            windows.emplace_back (window, window->getBounds());

    desktop.setGlobalScaleFactor (factor);

    for (auto& [window, bounds] : windows)
        if (window != nullptr)
            window->setBounds (movedOntoDisplay (
                bounds.withPosition ((bounds.getPosition().toFloat() * previous / factor).roundToInt()),
                desktop.getDisplays()));
}
} // namespace

DesktopScaleFollower::DesktopScaleFollower()
    : connection (std::make_unique<Connection>())
{
    JUCE_ASSERT_MESSAGE_THREAD
    readAndApply();

    if (const auto descriptor = connection->fileDescriptor(); descriptor >= 0)
        connectionWatch = std::make_unique<ruvo::DescriptorWatch> (descriptor, [this] { eventsArrived(); });
}

DesktopScaleFollower::~DesktopScaleFollower()
{
    // The watch ends before the connection it watches, as members go.
    JUCE_ASSERT_MESSAGE_THREAD
}

void DesktopScaleFollower::eventsArrived()
{
    // A desktop changes several settings at once, and the framework hears of the same change
    // on its own connection: the scale is read again once they have settled.
    if (connection->scaleMayHaveChanged())
        startTimer (150);
}

void DesktopScaleFollower::timerCallback()
{
    stopTimer();
    readAndApply();
}

void DesktopScaleFollower::readAndApply()
{
    auto sources = connection->read();

    if (const auto* gdkScale = std::getenv ("GDK_SCALE"))
        sources.gdkScale = gdkScale;

    // Events that came in with the answers were not seen by the descriptor's wake-up.
    if (connection->scaleMayHaveChanged())
        startTimer (150);

    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();

    if (display == nullptr)
        return;

    // The framework's displays carry its own reading of the display times the global factor.
    const auto frameworkScale = display->scale / (double) desktop.getGlobalScaleFactor();
    const auto scale = ruvo::DesktopScale::desktopScale (sources);
    applyGlobalScaleFactor (scale ? ruvo::DesktopScale::globalScaleFactorFor (*scale, frameworkScale) : 1.0f);
}
