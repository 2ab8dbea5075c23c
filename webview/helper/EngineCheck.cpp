/*
 * Loads a tiny page in an offscreen WebKit view to learn whether the engine works here. Each
 * attempt runs the GTK main loop until a callback reports a verdict through decide(), which also
 * quits the loop. run() makes one attempt and, if the engine did not start, a second one after
 * applySafeRendering().
 */
#include "webview/helper/EngineCheck.h"

#include "webview/helper/RenderingFallback.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace EngineCheck
{
namespace
{
using ruvo::WebViewDiagnosis::Problem;

struct Attempt
{
    Problem problem = Problem::engineNotStarting;
    bool decided = false;
};

void decide (Attempt& outcome, Problem problem)
{
    // The first verdict stands: a web process ending after the page has loaded neither turns
    // success into failure nor quits the loop again.
    if (outcome.decided)
        return;

    outcome.problem = problem;
    outcome.decided = true;
    gtk_main_quit();
}

Problem attempt (bool sandboxed)
{
    Attempt outcome;
    // Ephemeral, so the check needs no profile folder and leaves no website data on disk.
    auto* context = webkit_web_context_new_ephemeral();
    // Has to come before the view: WebKit accepts the sandbox choice only while the context has no
    // web process.
    webkit_web_context_set_sandbox_enabled (context, sandboxed ? TRUE : FALSE);
    auto* view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_context (context));
    auto* window = gtk_offscreen_window_new();
    gtk_window_set_default_size (GTK_WINDOW (window), 200, 100);
    gtk_container_add (GTK_CONTAINER (window), GTK_WIDGET (view));
    gtk_widget_show_all (window);

    g_signal_connect (view, "load-changed",
                      G_CALLBACK (+[] (WebKitWebView*, WebKitLoadEvent event, gpointer data)
                                  {
                                      if (event == WEBKIT_LOAD_FINISHED)
                                          decide (*static_cast<Attempt*> (data), Problem::none);
                                  }),
                      &outcome);
    g_signal_connect (view, "web-process-terminated",
                      G_CALLBACK (+[] (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
                                  {
                                      // The sandbox was found to start already: a web process
                                      // dying here is the engine's.
                                      decide (*static_cast<Attempt*> (data), Problem::engineNotStarting);
                                  }),
                      &outcome);
    g_timeout_add_seconds (
        30,
        +[] (gpointer data) -> gboolean
        {
            decide (*static_cast<Attempt*> (data), Problem::engineNotStarting);
            return G_SOURCE_REMOVE;
        },
        &outcome);

    // Loaded only after the handlers are connected, so that neither the finish nor an early crash
    // is missed.
    webkit_web_view_load_html (view, "<!doctype html><p>ruvo-webview check</p>", "about:blank");
    gtk_main();

    // The engine's processes are left to end with us; nothing is torn down by hand.
    return outcome.problem;
}
} // namespace

Outcome run (bool sandboxed)
{
    const auto first = attempt (sandboxed);

    if (first != Problem::engineNotStarting)
        return { first, false };

    // The next attempt builds a new context and view after this call, rather than reloading the
    // view that failed.
    RenderingFallback::applySafeRendering();
    const auto second = attempt (sandboxed);
    // If only the second attempt succeeds, the result is { none, true }; if both fail, it is the
    // first attempt's problem with false, since safe rendering did not help.
    return { second == Problem::none ? Problem::none : first, second == Problem::none };
}
} // namespace EngineCheck
