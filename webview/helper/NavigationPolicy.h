#pragma once

#include "webview/helper/AppOrigin.h"

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

/** Keeps the view on the app's page: main-frame navigations to another origin are not loaded
    (the user's own clicks to addresses that "open-url" allows go to the default browser, the
    rest are dropped), no new windows are made, and requests for credentials are answered
    without credentials, so no dialog shows. Frames inside the page may load what they like;
    they cannot reach the native side (see PageChannel).

    WebKit asks the same navigation question for the main frame and for frames without saying
    which, so a navigation to another origin is only noted when asked about. It is refused as
    soon as it shows itself as the main frame's: when the main frame's address turns to it (a
    redirect), at its response, or when it fails (no error page of another origin is shown).

    GTK thread only. Both objects must outlive the policy.
*/
class NavigationPolicy
{
public:
    NavigationPolicy (WebKitWebView* view, const AppOrigin& appOrigin);

private:
    struct Noted
    {
        std::string address;
        bool userGesture;
        bool redirect;
        gint64 when; // monotonic microseconds
    };

    static gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void addressChanged (WebKitWebView*, GParamSpec*, gpointer);
    static gboolean loadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);

    bool isForeign (const std::string& address) const;
    void noteNavigation (WebKitNavigationAction* action);
    void refuseMainFrameLoad (const std::string& address);

    WebKitWebView* const view;
    const AppOrigin& appOrigin;
    std::deque<Noted> noted; // the last few navigations to another origin, in any frame
};
