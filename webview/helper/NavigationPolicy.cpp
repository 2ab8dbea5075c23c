/*
 * Connects four signals of the web view and lets the later ones act on what the earlier one
 * learned. A navigation question merely notes a foreign address with its gesture and redirect
 * flags, because it does not tell which frame asks. A response, a changed address or a failed load
 * then shows that the main frame is meant; the handler ends that load and looks the note up to
 * decide whether the browser gets the address. New windows need no such second sign and are
 * decided on the spot.
 */
#include "webview/helper/NavigationPolicy.h"

#include "webview/helper/BrowserLauncher.h"
#include "webview/helper/NavigationRules.h"

namespace
{
// A missing request or address becomes an empty text, since a std::string must not be built from a
// null pointer.
std::string requestUri (WebKitURIRequest* request)
{
    const auto* uri = request != nullptr ? webkit_uri_request_get_uri (request) : nullptr;
    return uri != nullptr ? uri : "";
}

gboolean answerWithoutCredentials (WebKitWebView*, WebKitAuthenticationRequest* request, gpointer)
{
    // The request goes on without credentials, and the page gets what the server sent with its
    // 401, as if the user had closed a login dialog.
    webkit_authentication_request_authenticate (request, nullptr);
    // TRUE marks the request as handled, which keeps WebKit's own login dialog from showing.
    return TRUE;
}

// Notes of frames may never be looked up, so the queue is bounded: the 17th note pushes out the
// oldest.
constexpr std::size_t notedLimit = 16;

// A note older than this belongs to some other load (a frame's, long ago): a later load of the
// same address in the main frame must not pass for the user's click.
constexpr gint64 notedLifetime = 30 * G_USEC_PER_SEC;
} // namespace

NavigationPolicy::NavigationPolicy (WebKitWebView* viewToGuard, const AppOrigin& origin)
    : view (viewToGuard),
      appOrigin (origin)
{
    g_signal_connect (view, "decide-policy", G_CALLBACK (&NavigationPolicy::decidePolicy), this);
    g_signal_connect (view, "notify::uri", G_CALLBACK (&NavigationPolicy::addressChanged), this);
    g_signal_connect (view, "load-failed", G_CALLBACK (&NavigationPolicy::loadFailed), this);
    g_signal_connect (view, "authenticate", G_CALLBACK (&answerWithoutCredentials), nullptr);
}

// While the app's own load is pending nothing counts as foreign, so its redirects through other
// origins pass every handler here.
bool NavigationPolicy::isForeign (const std::string& address) const
{
    return ! appOrigin.isLoadPending() && ! appOrigin.matches (address.c_str());
}

gboolean NavigationPolicy::decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data)
{
    auto& self = *static_cast<NavigationPolicy*> (data);

    switch (type)
    {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        self.noteNavigation (
            webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision)));
        // FALSE leaves the answer to WebKit's default handling, so the load goes ahead for now;
        // refusing here would hit frames inside the page as well.
        return FALSE;

    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
    {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const auto address = requestUri (webkit_navigation_action_get_request (action));

        // The navigation holds only a view of the text, so the local string must live until
        // decide() has returned.
        NavigationRules::Navigation navigation;
        navigation.address = address;
        navigation.userGesture = webkit_navigation_action_is_user_gesture (action) != FALSE;
        navigation.redirect = webkit_navigation_action_is_redirect (action) != FALSE;
        navigation.newWindow = true;

        if (NavigationRules::decide (navigation) == NavigationRules::Decision::openInBrowser)
            BrowserLauncher::open (address);

        // Ignored whether or not the browser was opened: the view itself makes no window in either
        // case.
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION (decision);
        const auto address = requestUri (webkit_response_policy_decision_get_request (response));

        // A foreign response in a frame, or a subresource, is left to WebKit; only a foreign
        // document for the main frame is refused.
        if (! webkit_response_policy_decision_is_main_frame_main_resource (response) || ! self.isForeign (address))
            return FALSE;

        webkit_policy_decision_ignore (decision);
        self.refuseMainFrameLoad (address);
        return TRUE;
    }
    }

    return FALSE;
}

void NavigationPolicy::addressChanged (WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& self = *static_cast<NavigationPolicy*> (data);
    const auto* uri = webkit_web_view_get_uri (view);
    const std::string address (uri != nullptr ? uri : "");

    if (! address.empty() && self.isForeign (address))
    {
        // Should stopping the load also raise "load-failed" for this address, the link still opens
        // at most once, as whichever handler comes first uses up the note.
        webkit_web_view_stop_loading (view);
        self.refuseMainFrameLoad (address);
    }
}

gboolean NavigationPolicy::loadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data)
{
    auto& self = *static_cast<NavigationPolicy*> (data);
    const std::string address (uri != nullptr ? uri : "");

    if (! self.isForeign (address))
        return FALSE;

    // No error page of another origin either: the page on screen stays.
    self.refuseMainFrameLoad (address);
    return TRUE;
}

void NavigationPolicy::noteNavigation (WebKitNavigationAction* action)
{
    auto address = requestUri (webkit_navigation_action_get_request (action));

    if (! isForeign (address))
        return;

    noted.push_back ({ std::move (address), webkit_navigation_action_is_user_gesture (action) != FALSE,
                       webkit_navigation_action_is_redirect (action) != FALSE, g_get_monotonic_time() });

    if (noted.size() > notedLimit)
        noted.pop_front();
}

void NavigationPolicy::refuseMainFrameLoad (const std::string& address)
{
    // Both flags stay false if no fresh note matches, and decide() then drops the address: without
    // proof of a click nothing reaches the browser.
    NavigationRules::Navigation navigation;
    navigation.address = address;

    // Taken out once used, so that the later signs of the same load open nothing again.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it)
    {
        // The search runs from the newest note back, so with two notes of one address the latest
        // click or script decides.
        if (it->address == address && g_get_monotonic_time() - it->when < notedLifetime)
        {
            navigation.userGesture = it->userGesture;
            navigation.redirect = it->redirect;
            // A reverse iterator's base() lies one element further on, so the next one's base() is
            // the note itself. Erasing invalidates the iterators, hence the break right after.
            noted.erase (std::next (it).base());
            break;
        }
    }

    if (NavigationRules::decide (navigation) == NavigationRules::Decision::openInBrowser)
        BrowserLauncher::open (address);
}
