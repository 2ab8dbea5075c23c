#include "webview/helper/HelperView.h"

#include "webview/ScaleSource.h"
#include "webview/helper/ClickFocus.h"
#include "webview/helper/DownloadRefusal.h"
#include "webview/helper/DragSource.h"
#include "webview/helper/KeyboardContract.h"
#include "webview/helper/NavigationPolicy.h"
#include "webview/helper/PageChannel.h"
#include "webview/helper/RenderingScale.h"

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
namespace Protocol = ruvo::HelperProtocol;

/** An evaluation's answer needs only the way back: it may come after its view has gone. */
struct EvaluationRequest
{
    EventWriter* events;
    std::uint32_t viewId;
    std::uint32_t requestId;
};

void evaluationFinished (GObject* source, GAsyncResult* result, gpointer data)
{
    const auto* request = static_cast<EvaluationRequest*> (data);
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    if (value != nullptr)
    {
        // Undefined (and functions) have no JSON form; they arrive as an empty text.
        auto* json = jsc_value_is_undefined (value) ? nullptr : jsc_value_to_json (value, 0);
        request->events->send (Protocol::FrameType::evaluationResult, request->viewId,
                               Protocol::evaluationResultBody (request->requestId, true, json != nullptr ? json : ""));
        g_free (json);
        g_object_unref (value);
    }
    else
    {
        request->events->send (
            Protocol::FrameType::evaluationResult, request->viewId,
            Protocol::evaluationResultBody (request->requestId, false, error != nullptr ? error->message : "failed"));
    }

    if (error != nullptr)
        g_error_free (error);

    delete request;
}
} // namespace

HelperView::HelperView (std::uint32_t viewId, const Shared& sharedToUse, unsigned long socketWindow,
                        EndCallback endCallback)
    : id (viewId),
      shared (sharedToUse),
      onEnd (std::move (endCallback))
{
    createView();

    plug = gtk_plug_new (static_cast<Window> (socketWindow));
    startAtSocketSize (socketWindow);
    g_signal_connect (plug, "destroy", G_CALLBACK (&HelperView::plugDestroyed), this);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);
    // The view is the plug's focus widget, so focus handed over by the embedder reaches
    // the page's fields.
    gtk_widget_grab_focus (GTK_WIDGET (view));
    dragSource = std::make_unique<ruvo::DragSource> (GTK_WIDGET (view), plug);
    clickFocus = std::make_unique<ClickFocus> (plug, GTK_WIDGET (view));
    keyboard = std::make_unique<KeyboardContract> (plug, view,
                                                   [events = shared.events, viewId] (std::string key)
                                                   { events->send (Protocol::FrameType::unhandledKey, viewId, key); });
    send (Protocol::FrameType::plugWindow, std::to_string (gtk_plug_get_id (GTK_PLUG (plug))));
}

HelperView::~HelperView()
{
    // Nothing of ours hears the view's, the plug's or the content manager's signals again, however
    // long WebKit keeps them (an answer still on its way holds the view).
    for (auto* instance : { G_OBJECT (view), G_OBJECT (contentManager) })
        for (const void* data :
             { static_cast<const void*> (this), static_cast<const void*> (navigationPolicy.get()),
               static_cast<const void*> (clickFocus.get()), static_cast<const void*> (keyboard.get()) })
            g_signal_handlers_disconnect_matched (instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                  const_cast<void*> (data));

    if (plug != nullptr)
        g_signal_handlers_disconnect_matched (plug, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);

    keyboard.reset();
    clickFocus.reset();
    dragSource.reset();
    navigationPolicy.reset();

    // The plug's window goes with it; the editor's socket has let go of it already, or reports
    // its end to the editor, which watches for errors about it.
    if (plug != nullptr)
        gtk_widget_destroy (std::exchange (plug, nullptr));

    g_object_unref (view);
    g_object_unref (contentManager);
}

void HelperView::createView()
{
    contentManager = webkit_user_content_manager_new();
    const auto signalName = std::string ("script-message-received::") + Protocol::scriptMessageHandlerName;
    g_signal_connect (contentManager, signalName.c_str(), G_CALLBACK (&HelperView::scriptMessageReceived), this);
    PageChannel::install (contentManager);

    auto* settings = webkit_settings_new();
    // An embedded child window under a foreign toolkit, often on a virtual or remote display:
    // GPU compositing there gives blank views, and the page needs none.
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    // The page's console goes to our output only when asked for, for diagnosing pages.
    webkit_settings_set_enable_write_console_messages_to_stdout (settings,
                                                                 std::getenv ("RUVO_WEBVIEW_CONSOLE") != nullptr);

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", shared.context, "user-content-manager",
                                          contentManager, "settings", settings, nullptr));
    g_object_ref_sink (view);
    g_object_unref (settings);

    g_signal_connect (view, "load-changed", G_CALLBACK (&HelperView::loadChanged), this);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (&HelperView::webProcessTerminated), this);
    navigationPolicy = std::make_unique<NavigationPolicy> (view, appOrigin);
    DownloadRefusal::install (view);
}

/** The embedder sizes its client, but only once it has seen the plug arrive; until then the plug
    would have GTK's default size, and a page loading in that moment would lay itself out for it.
*/
void HelperView::startAtSocketSize (unsigned long socketWindow)
{
    auto* display = gdk_x11_display_get_xdisplay (gdk_display_get_default());
    Window root;
    int x, y;
    unsigned int width = 0, height = 0, border, depth;

    gdk_x11_display_error_trap_push (gdk_display_get_default());
    const auto known =
        XGetGeometry (display, static_cast<Window> (socketWindow), &root, &x, &y, &width, &height, &border, &depth);
    gdk_x11_display_error_trap_pop_ignored (gdk_display_get_default());

    // The socket's size is physical; GTK's sizes are divided by its window scale.
    const auto scale = static_cast<unsigned int> (RenderingScale::windowScale());

    if (known != 0 && width > 1 && height > 1)
        gtk_window_set_default_size (GTK_WINDOW (plug), static_cast<int> (width / scale),
                                     static_cast<int> (height / scale));
}

void HelperView::applyScale (double scale, bool ownsDisplayScale)
{
    if (ownsDisplayScale)
        RenderingScale::apply (view, scale);
    else
        RenderingScale::applyWithinWindowScale (view, scale);
}

void HelperView::send (Protocol::FrameType type, std::string_view body) const { shared.events->send (type, id, body); }

//==============================================================================
void HelperView::handleCommand (const Protocol::Frame& frame)
{
    switch (frame.type)
    {
    case Protocol::FrameType::addUserScript:
    {
        auto* script = webkit_user_script_new (frame.body.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script (contentManager, script);
        webkit_user_script_unref (script);
        break;
    }

    case Protocol::FrameType::loadUrl:
        appOrigin.expectLoad();
        webkit_web_view_load_uri (view, frame.body.c_str());
        break;

    case Protocol::FrameType::key:
        keyboard->inject (frame.body);
        break;

    case Protocol::FrameType::evaluate:
        if (const auto evaluation = Protocol::parseEvaluateBody (frame.body))
            evaluate (*evaluation);
        break;

    case Protocol::FrameType::dragFiles:
        dragSource->start (frame.body);
        break;

    case Protocol::FrameType::setScale:
    case Protocol::FrameType::openView:
    case Protocol::FrameType::closeView:
    case Protocol::FrameType::plugWindow:
    case Protocol::FrameType::pageMessage:
    case Protocol::FrameType::pageLoaded:
    case Protocol::FrameType::evaluationResult:
    case Protocol::FrameType::startFailed:
    case Protocol::FrameType::unhandledKey:
    case Protocol::FrameType::viewEnded:
        break;
    }
}

void HelperView::evaluate (const Protocol::Evaluation& evaluation)
{
    // Messages and completions are for the app's page: once the main frame shows anything
    // else, they are dropped.
    if (! appOrigin.isOnAppPage())
    {
        if (evaluation.requestId != 0)
            send (Protocol::FrameType::evaluationResult,
                  Protocol::evaluationResultBody (evaluation.requestId, false, "the app's page is not shown"));
        return;
    }

    if (evaluation.requestId == 0)
    {
        webkit_web_view_evaluate_javascript (view, evaluation.script.data(),
                                             static_cast<gssize> (evaluation.script.size()), nullptr, nullptr, nullptr,
                                             nullptr, nullptr);
        return;
    }

    webkit_web_view_evaluate_javascript (view, evaluation.script.data(), static_cast<gssize> (evaluation.script.size()),
                                         nullptr, nullptr, nullptr, &evaluationFinished,
                                         new EvaluationRequest { shared.events, id, evaluation.requestId });
}

void HelperView::scriptMessageReceived (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto& self = *static_cast<HelperView*> (data);
    auto* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    // Only the app's page gets a say on the user's machine (frames are sorted out by the page
    // channel).
    if (! self.appOrigin.isOnAppPage())
        return;

    auto* text = jsc_value_to_string (value);
    const auto size = std::strlen (text);

    // A message too large for any real request is not passed on, so the editor never has to hold
    // or decode it.
    if (const auto refusal = PageChannel::refusalFor (size); ! refusal.empty())
    {
        std::fprintf (stderr, "%s\n", refusal.c_str());
        g_free (text);
        return;
    }

    if (auto* trace = self.shared.trace)
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf (trace, "%lld %zu\n",
                      static_cast<long long> (std::chrono::duration_cast<std::chrono::nanoseconds> (now).count()),
                      size);
        std::fflush (trace);
    }

    if (! self.shared.discardPageMessages)
        self.send (Protocol::FrameType::pageMessage, std::string_view (text, size));

    g_free (text);
}

void HelperView::loadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& self = *static_cast<HelperView*> (data);
    const auto* uri = webkit_web_view_get_uri (view);

    if (event == WEBKIT_LOAD_COMMITTED)
        self.appOrigin.committed (uri);

    if (event == WEBKIT_LOAD_FINISHED)
    {
        self.pageShown = true;
        self.send (Protocol::FrameType::pageLoaded, uri != nullptr ? uri : "");
    }
}

void HelperView::webProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    // Ending the view through the API (we let go of it) is no news to anyone.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        static_cast<HelperView*> (data)->ended (reason);
}

void HelperView::plugDestroyed (GtkWidget*, gpointer data)
{
    // The editor's socket went (or handed the plug back): GTK destroys the plug, and the view
    // in it, by itself.
    auto& self = *static_cast<HelperView*> (data);
    self.plug = nullptr;
    self.ended ({});
}

void HelperView::ended (std::optional<WebKitWebProcessTerminationReason> reason)
{
    if (! std::exchange (endReported, true))
        onEnd (*this, reason);
}
