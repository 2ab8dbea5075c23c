#include "webview/ForeignWindowErrors.h"

#include <X11/Xlib.h>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>
#include <mutex>
#include <set>

namespace ruvo::ForeignWindowErrors
{
namespace
{
using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

std::mutex windowsLock;
std::set<unsigned long> watchedWindows; // guarded by windowsLock
XErrorHandler previousHandler = nullptr;
bool installed = false;

int handleError (Display* display, XErrorEvent* event)
{
    {
        const std::lock_guard<std::mutex> lock (windowsLock);

        if (watchedWindows.count (event->resourceid) != 0)
            return 0;
    }

    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}

/** The framework loads Xlib privately; it is already in the process, so we borrow its entry. */
SetErrorHandler setErrorHandlerFunction()
{
    static const auto function = []() -> SetErrorHandler
    {
        if (auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
            return reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler"));

        return nullptr;
    }();

    return function;
}
} // namespace

void watch (unsigned long windowId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    {
        const std::lock_guard<std::mutex> lock (windowsLock);
        watchedWindows.insert (windowId);
    }

    if (! installed)
        if (auto set = setErrorHandlerFunction())
        {
            previousHandler = set (handleError);
            installed = true;
        }
}

void forget (unsigned long windowId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    {
        const std::lock_guard<std::mutex> lock (windowsLock);
        watchedWindows.erase (windowId);

        if (! watchedWindows.empty())
            return;
    }

    // Step out of the chain, unless someone installed a handler after ours that may still
    // call ours: then ours stays, passing everything on.
    if (auto set = setErrorHandlerFunction(); set != nullptr && installed)
    {
        const auto current = set (previousHandler);

        if (current == handleError)
            installed = false;
        else
            set (current);
    }
}
} // namespace ruvo::ForeignWindowErrors
