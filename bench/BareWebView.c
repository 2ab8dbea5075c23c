/* The benchmarks' peer: a bare WebKitGTK 4.1 view, nothing between the page and the engine.
 *
 * One window, one view (the sandbox on, a persistent profile under the user's data folder, as
 * the editor's helper has), and one script message handler. RUVO_BARE_VIEWS=N opens N such
 * windows in the one process, all on one web context (one network process), each view with
 * its own handler; SIGUSR1 opens one more: the peer of several editors in one host. The page talks to it through the
 * same page-side library as to the editor: a user script (bench/webview/bare-environment.js)
 * gives the library its window.__JUCE__, whose postMessage goes straight to the handler.
 *
 * Every native call is answered with its completion (an ack). A "ui-ready" message is answered
 * with "connected" first; the pack messages with what the pack page waits for (begin with the
 * ack of -1, each chunk with its ack, the end with "save-pack-done"), with nothing decoded or
 * written: the engine's own speed.
 *
 * Usage: RUVO_APP_URL=<page> RUVO_BARE_ENVIRONMENT=<environment script file> RuvoBareWebView
 * RUVO_WEBVIEW_TRACE names a file that gets "<steady-clock ns> <bytes>" per message received,
 * as the editor's helper writes it. SIGINT or SIGTERM quits, or closing the last window.
 */

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static FILE* trace = NULL;

/* A message's field as the page library escapes it inside its envelope: \"name\":<value>. */
static const char* fieldAfter (const char* text, size_t searched, const char* name)
{
    char key[64];
    snprintf (key, sizeof key, "\\\"%s\\\":", name);
    const size_t keyLength = strlen (key);

    for (size_t i = 0; i + keyLength <= searched && text[i] != '\0'; ++i)
        if (memcmp (text + i, key, keyLength) == 0)
            return text + i + keyLength;

    return NULL;
}

static void evaluate (WebKitWebView* view, const char* script)
{
    webkit_web_view_evaluate_javascript (view, script, -1, NULL, NULL, NULL, NULL, NULL);
}

/* Hands a message to the page as the editor does: window.__onPluginMessage(<JSON as text>). */
static void sendToPage (WebKitWebView* view, const char* type, const char* payload)
{
    gchar* script = g_strdup_printf (
        "if(window.__onPluginMessage) window.__onPluginMessage('{\"type\":\"%s\",\"payload\":%s}');", type, payload);
    evaluate (view, script);
    g_free (script);
}

static void answerPackMessage (WebKitWebView* view, const char* text, size_t head)
{
    const char* idField = fieldAfter (text, head, "id");
    const char* seqField = fieldAfter (text, head, "seq");
    char id[128] = "";

    if (idField != NULL && strncmp (idField, "\\\"", 2) == 0)
    {
        const char* start = idField + 2;
        const char* end = strstr (start, "\\\"");

        if (end != NULL && (size_t) (end - start) < sizeof id)
        {
            memcpy (id, start, (size_t) (end - start));
            id[end - start] = '\0';
        }
    }

    /* A begin has no seq, a chunk has one, an end has neither. */
    const int begin = g_strstr_len (text, (gssize) head, "save-pack-begin") != NULL;
    gchar* payload = begin || seqField != NULL ? g_strdup_printf ("{\"id\":\"%s\",\"seq\":%ld}", id,
                                                                  begin ? -1L : strtol (seqField, NULL, 10))
                                               : g_strdup_printf ("{\"id\":\"%s\",\"ok\":true}", id);
    sendToPage (view, begin || seqField != NULL ? "save-pack-ack" : "save-pack-done", payload);
    g_free (payload);
}

static void messageReceived (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    (void) manager;
    WebKitWebView* view = WEBKIT_WEB_VIEW (data);
    JSCValue* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    gchar* text = jsc_value_to_string (value);
    const size_t size = strlen (text);

    if (trace != NULL)
    {
        struct timespec now;
        clock_gettime (CLOCK_MONOTONIC, &now);
        fprintf (trace, "%lld %zu\n", (long long) now.tv_sec * 1000000000LL + now.tv_nsec, size);
        fflush (trace);
    }

    /* The envelope, the function's name and the message's type and ids come first; the page's
       data after them. The result id is the envelope's last field. */
    const size_t head = size < 512 ? size : 512;
    const char* resultId = g_strrstr (text, "\"resultId\":");

    if (g_strstr_len (text, (gssize) head, "ui-ready") != NULL)
        sendToPage (view, "connected", "{}");
    else if (g_strstr_len (text, (gssize) head, "save-pack-") != NULL)
        answerPackMessage (view, text, head);

    if (resultId != NULL)
    {
        gchar* script = g_strdup_printf (
            "window.__JUCE__.backend.emitByBackend(\"__juce__complete\", '{\"promiseId\":%ld,\"result\":null}');",
            strtol (resultId + strlen ("\"resultId\":"), NULL, 10));
        evaluate (view, script);
        g_free (script);
    }

    g_free (text);
}

static gboolean quit (gpointer data)
{
    (void) data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

/* What every view shares: the context (so one network process) and the page's environment. */
struct Shared
{
    WebKitWebContext* context;
    const gchar* environment;
    const char* url;
    int windowsOpen;
};

static void windowClosed (GtkWidget* window, gpointer data)
{
    (void) window;
    struct Shared* shared = data;

    if (--shared->windowsOpen == 0)
        gtk_main_quit();
}

static void openView (struct Shared* shared)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new (shared->environment, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script (manager, script);
    webkit_user_script_unref (script);
    webkit_user_content_manager_register_script_message_handler (manager, "peer");

    WebKitSettings* settings = webkit_settings_new();
    /* As the editor's helper has it. */
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitWebView* view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", shared->context,
                                                         "user-content-manager", manager, "settings", settings, NULL));
    g_object_unref (settings);
    g_signal_connect (manager, "script-message-received::peer", G_CALLBACK (messageReceived), view);
    /* The view holds its manager from here on. */
    g_object_unref (manager);

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size (GTK_WINDOW (window), 1100, 700);
    g_signal_connect (window, "destroy", G_CALLBACK (windowClosed), shared);
    gtk_container_add (GTK_CONTAINER (window), GTK_WIDGET (view));
    gtk_widget_show_all (window);
    ++shared->windowsOpen;
    webkit_web_view_load_uri (view, shared->url);
}

static gboolean openAnother (gpointer data)
{
    openView (data);
    return G_SOURCE_CONTINUE;
}

int main (int argc, char** argv)
{
    gtk_init (&argc, &argv);
    const char* url = getenv ("RUVO_APP_URL");
    const char* environmentFile = getenv ("RUVO_BARE_ENVIRONMENT");
    const char* views = getenv ("RUVO_BARE_VIEWS");
    gchar* environment = NULL;

    if (url == NULL || environmentFile == NULL || ! g_file_get_contents (environmentFile, &environment, NULL, NULL))
    {
        fprintf (stderr, "usage: RUVO_APP_URL=<page> RUVO_BARE_ENVIRONMENT=<environment script file> "
                         "[RUVO_BARE_VIEWS=<count>] RuvoBareWebView\n");
        return 2;
    }

    if (getenv ("RUVO_WEBVIEW_TRACE") != NULL)
        trace = fopen (getenv ("RUVO_WEBVIEW_TRACE"), "a");

    gchar* data = g_build_filename (g_get_user_data_dir(), "ruvo-bare-webview", "data", NULL);
    gchar* cache = g_build_filename (g_get_user_cache_dir(), "ruvo-bare-webview", NULL);
    WebKitWebsiteDataManager* dataManager =
        webkit_website_data_manager_new ("base-data-directory", data, "base-cache-directory", cache, NULL);
    struct Shared shared = { webkit_web_context_new_with_website_data_manager (dataManager), environment, url, 0 };
    webkit_web_context_set_sandbox_enabled (shared.context, TRUE);

    const long count = views != NULL ? strtol (views, NULL, 10) : 1;

    for (long i = 0; i < (count > 0 ? count : 1); ++i)
        openView (&shared);

    g_unix_signal_add (SIGINT, quit, NULL);
    g_unix_signal_add (SIGTERM, quit, NULL);
    g_unix_signal_add (SIGUSR1, openAnother, &shared);
    gtk_main();

    if (trace != NULL)
        fclose (trace);

    g_object_unref (shared.context);
    g_object_unref (dataManager);
    g_free (environment);
    g_free (data);
    g_free (cache);
    return 0;
}
