/*
 * Reads the desktop's scale settings once and applies the resulting scale to the framework.
 * readDesktopScaleSources opens a temporary X connection, collects the XSETTINGS factor and the
 * Xft.dpi resource through it, closes it, and adds GDK_SCALE from the environment.
 * applyDesktopScale takes that result, lets desktopScale choose among the sources, and sets JUCE's
 * global scale factor relative to the framework's own reading. A missing library, symbol or
 * display leaves the X fields empty.
 */
#include "app/DesktopSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace
{
/** The few Xlib calls, borrowed from the copy the framework has loaded. */
class Xlib
{
public:
    Xlib()
    {
        // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise it
        // is null and display stays null.
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);

        // The display is opened only after every symbol has been found, so a non-null display
        // means that all the function pointers can be called.
        if (library != nullptr && find (openDisplay, "XOpenDisplay") && find (closeDisplay, "XCloseDisplay") &&
            find (internAtom, "XInternAtom") && find (selectionOwner, "XGetSelectionOwner") &&
            find (windowProperty, "XGetWindowProperty") && find (xFree, "XFree") && find (grab, "XGrabServer") &&
            find (ungrab, "XUngrabServer") && find (sync, "XSync") && find (defaultRoot, "XDefaultRootWindow") &&
            find (defaultScreen, "XDefaultScreen"))
            display = openDisplay (nullptr);
    }

    // The connection closes first, because closeDisplay points into the library that dlclose may
    // unload. The handle is released even when a symbol was missing or no display opened.
    ~Xlib()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            dlclose (library);
    }

    /** A property of 8-bit items, as its bytes; at most a megabyte of it. */
    std::optional<std::string> property (Window window, const char* name) const
    {
        constexpr long longestIn32BitUnits = 256 * 1024;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;

        // Reads from offset 0 and, with False for delete, leaves the property in place for other
        // clients.
        if (windowProperty (display, window, internAtom (display, name, False), 0, longestIn32BitUnits, False,
                            AnyPropertyType, &type, &format, &items, &remaining, &data) != Success)
            return {};

        std::optional<std::string> bytes;

        // Only with format 8 does the item count equal the byte count. Other formats give an empty
        // result, but their data is still freed below.
        if (data != nullptr && format == 8)
            bytes.emplace (reinterpret_cast<const char*> (data), items);

        if (data != nullptr)
            xFree (data);

        return bytes;
    }

    ruvo::DesktopScale::Sources read() const
    {
        ruvo::DesktopScale::Sources sources;

        if (display == nullptr)
            return sources;

        // The manager cannot go away between naming its window and handing over the settings.
        grab (display);
        // The selection is named after the screen number: screen 0 gives _XSETTINGS_S0.
        const auto selection = "_XSETTINGS_S" + std::to_string (defaultScreen (display));

        if (const auto manager = selectionOwner (display, internAtom (display, selection.c_str(), False));
            manager != None)
            if (const auto settings = property (manager, "_XSETTINGS_SETTINGS"))
                sources.windowScalingFactor = ruvo::DesktopScale::windowScalingFactorFromSettings (*settings);

        // While the grab lasts the server handles no other client's requests, so it covers only
        // the manager's part. Ungrabbing merely queues a request; the sync sends it and waits
        // until the server has handled it.
        ungrab (display);
        sync (display, False);

        if (const auto resources = property (defaultRoot (display), "RESOURCE_MANAGER"))
            sources.xftDpi = ruvo::DesktopScale::xftDpiFromResources (*resources);

        return sources;
    }

private:
    template <typename Function>
    bool find (Function& function, const char* name)
    {
        // A missing symbol gives null, which ends the constructor's chain of checks.
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    void* library = nullptr;
    Display* display = nullptr;
    // These are filled in by find in the constructor and must keep the exact signatures of the
    // Xlib functions, as the cast there checks nothing.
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
};
} // namespace

ruvo::DesktopScale::Sources readDesktopScaleSources()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto sources = Xlib().read();

    // Being set is what counts: a text that is not a number is still stored, and desktopScale then
    // answers 1 without looking at the X settings.
    if (const auto* gdkScale = std::getenv ("GDK_SCALE"))
        sources.gdkScale = gdkScale;

    return sources;
}

void applyDesktopScale (const ruvo::DesktopScale::Sources& sources)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto scale = ruvo::DesktopScale::desktopScale (sources);
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();

    // Returning here leaves the current global factor as it is; it is not reset to 1.
    if (! scale || display == nullptr)
        return;

    // The framework's displays carry its own reading of the display times the global factor.
    const auto frameworkScale = display->scale / (double) desktop.getGlobalScaleFactor();
    // Dividing the current factor out first keeps it from being counted twice: a display scale of
    // 3 under a factor of 1.5 is a framework reading of 2, so a desktop scale of 2 needs a factor
    // of 1.
    desktop.setGlobalScaleFactor (ruvo::DesktopScale::globalScaleFactorFor (*scale, frameworkScale));
}
