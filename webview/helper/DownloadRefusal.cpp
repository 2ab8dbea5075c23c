/*
 * Stops downloads at three points: the context cancels each one it reports as started, a view
 * ignores responses that would turn into one, and the view's context menu loses the entries that
 * ask for one. The handlers keep no state and are connected with null data, so no object has to
 * outlive them. The view's handlers act before a download exists; the context's handler catches
 * those that begin some other way.
 */
#include "webview/helper/DownloadRefusal.h"

#include <libsoup/soup.h>

#include <cstring>

namespace DownloadRefusal
{
namespace
{
gboolean refuseDestination (WebKitDownload* download, gchar*, gpointer)
{
    webkit_download_cancel (download);
    return TRUE; // handled: no destination is chosen
}

void downloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer)
{
    // Connected before the cancel, so that the handler is in place if a destination is still asked
    // for.
    g_signal_connect (download, "decide-destination", G_CALLBACK (&refuseDestination), nullptr);
    webkit_download_cancel (download);
}

bool isAttachment (WebKitURIResponse* response)
{
    auto* headers = webkit_uri_response_get_http_headers (response);

    // A response without HTTP headers is judged by its MIME type alone.
    if (headers == nullptr)
        return false;

    const auto* disposition = soup_message_headers_get_one (headers, "Content-Disposition");

    if (disposition == nullptr)
        return false;

    while (*disposition == ' ' || *disposition == '\t')
        ++disposition;

    // Prefix match without regard to case: "Attachment; filename=a.pdf" counts, "inline" does not.
    return g_ascii_strncasecmp (disposition, "attachment", std::strlen ("attachment")) == 0;
}

gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // FALSE passes navigation and new-window decisions on to the other handlers.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION (decision);

    // A supported type without an attachment header loads as usual; an unsupported one is ignored
    // whatever its header says.
    if (webkit_response_policy_decision_is_mime_type_supported (responseDecision) &&
        ! isAttachment (webkit_response_policy_decision_get_response (responseDecision)))
        return FALSE;

    webkit_policy_decision_ignore (decision);
    return TRUE;
}

bool isDownloadEntry (WebKitContextMenuAction action)
{
    switch (action)
    {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        return true;
    default:
        return false;
    }
}

gboolean contextMenu (WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    // Collected first: removing an item while walking the list would invalidate it.
    GList* doomed = nullptr;

    for (auto* item = webkit_context_menu_get_items (menu); item != nullptr; item = item->next)
        if (isDownloadEntry (webkit_context_menu_item_get_stock_action (WEBKIT_CONTEXT_MENU_ITEM (item->data))))
            doomed = g_list_prepend (doomed, item->data);

    for (auto* item = doomed; item != nullptr; item = item->next)
        webkit_context_menu_remove (menu, WEBKIT_CONTEXT_MENU_ITEM (item->data));

    // Frees the list's cells only; the items were never ours.
    g_list_free (doomed);
    return FALSE; // the menu is shown, without those entries
}
} // namespace

void install (WebKitWebContext* context)
{
    g_signal_connect (context, "download-started", G_CALLBACK (&downloadStarted), nullptr);
}

void install (WebKitWebView* view)
{
    g_signal_connect (view, "decide-policy", G_CALLBACK (&decidePolicy), nullptr);
    g_signal_connect (view, "context-menu", G_CALLBACK (&contextMenu), nullptr);
}
} // namespace DownloadRefusal
