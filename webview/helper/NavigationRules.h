#pragma once

#include <string_view>

/** Where a navigation in the view may go. The editor has no address bar, so a page loaded from
    elsewhere would strand the user, and would run in a window the user trusts. Plain C++
    without GTK, so that it is tested on its own.

    Pure functions: callable on any thread.
*/
namespace NavigationRules
{
/** The rule of "open-url": the address begins with "https://", or with "http://localhost"
    followed by ':', '/' or the end. Case-sensitive, as the page's own requests are.
*/
bool mayOpenInBrowser (std::string_view address);

enum class Decision
{
    load,          // in the view
    openInBrowser, // in the user's default browser instead; the view stays where it is
    drop
};

struct Navigation
{
    std::string_view address;
    bool toAppOrigin = false;    // the target is of the app's origin
    bool appLoadPending = false; // the editor's own load (and its redirects) is under way
    bool userGesture = false;    // the user clicked or typed for it
    bool redirect = false;       // a server redirected an earlier request
    bool newWindow = false;      // a new window was asked for (target="_blank", window.open)
};

/** The decision for a navigation of the main frame, or a request for a new window. Only the
    user's own gestures reach the browser, so that no script can open windows there unasked.
*/
Decision decide (const Navigation& navigation);
} // namespace NavigationRules
