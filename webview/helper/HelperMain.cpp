// ruvo-webview: the web engine of the editor, in a process of its own so that GTK and WebKit
// never load into a host. It plugs a WebKitGTK view into the editor's XEmbed socket window and
// speaks the framed protocol of webview/HelperProtocol.h on two pipes.
//
// Usage: ruvo-webview --socket=<X window id> --parent=<pid> --profile=<folder> [--scale=<editor's scale>]
//
// It ends when its command pipe closes (the editor went away, however it went), when its parent
// dies, or when the web content process crashes (the editor then decides about a restart).
// Everything runs on the GTK main thread.

#include "webview/HelperProtocol.h"
#include "webview/ScaleSource.h"
#include "webview/WebViewDiagnosis.h"
#include "webview/helper/AppOrigin.h"
#include "webview/helper/ClickFocus.h"
#include "webview/helper/DownloadRefusal.h"
#include "webview/helper/DragSource.h"
#include "webview/helper/EngineCheck.h"
#include "webview/helper/EventWriter.h"
#include "webview/helper/KeyboardContract.h"
#include "webview/helper/NavigationPolicy.h"
#include "webview/helper/PageChannel.h"
#include "webview/helper/RenderingFallback.h"
#include "webview/helper/RenderingScale.h"
#include "webview/helper/SandboxProbe.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
namespace Protocol = ruvo::HelperProtocol;

struct Arguments
{
    unsigned long socketId = 0;
    long parentPid = 0;
    std::string profile;
    double scale = 1.0;
};

bool parseArguments (int argc, char** argv, Arguments& out)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);
        const auto valueOf = [&] (const char* prefix) -> const char*
        {
            const auto length = std::strlen (prefix);
            return argument.compare (0, length, prefix) == 0 ? argv[i] + length : nullptr;
        };

        if (const auto* value = valueOf ("--socket="))
            out.socketId = std::strtoul (value, nullptr, 0);
        else if (const auto* parent = valueOf ("--parent="))
            out.parentPid = std::strtol (parent, nullptr, 10);
        else if (const auto* profile = valueOf ("--profile="))
            out.profile = profile;
        else if (const auto* scale = valueOf ("--scale="))
            out.scale = ruvo::ScaleSource::parseScale (scale).value_or (1.0);
        else
            return false;
    }

    return out.socketId != 0 && ! out.profile.empty();
}

class Helper
{
public:
    Helper (const Arguments& arguments, bool sandboxedToUse, bool safeRenderingInUse)
        : sandboxed (sandboxedToUse),
          safeRendering (safeRenderingInUse),
          profileFolder (arguments.profile)
    {
        // For the benchmark: a line per page message as it arrives from WebKit, and, to measure
        // WebKit alone, optionally no forwarding at all.
        if (const auto* tracePath = std::getenv ("RUVO_WEBVIEW_TRACE"))
        {
            trace = std::fopen (tracePath, "a");
            discardPageMessages = std::getenv ("RUVO_WEBVIEW_TRACE_DISCARD") != nullptr;
        }

        // The display's scale is set before the view exists, which takes it from its start.
        RenderingScale::apply (nullptr, arguments.scale);
        createEngine (arguments.profile, sandboxed);
        RenderingScale::apply (view, arguments.scale);

        plug = gtk_plug_new (static_cast<Window> (arguments.socketId));
        startAtSocketSize (static_cast<Window> (arguments.socketId));
        g_signal_connect (plug, "destroy", G_CALLBACK (+[] (GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
        gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
        gtk_widget_show_all (plug);
        // The view is the plug's focus widget, so focus handed over by the embedder reaches
        // the page's fields.
        gtk_widget_grab_focus (GTK_WIDGET (view));
        dragSource = std::make_unique<ruvo::DragSource> (GTK_WIDGET (view), plug);
        clickFocus = std::make_unique<ClickFocus> (plug, GTK_WIDGET (view));
        keyboard = std::make_unique<KeyboardContract> (
            plug, view, [this] (std::string key) { send (Protocol::FrameType::unhandledKey, key); });
        send (Protocol::FrameType::plugWindow, std::to_string (gtk_plug_get_id (GTK_PLUG (plug))));

        fcntl (Protocol::helperCommandFd, F_SETFL, fcntl (Protocol::helperCommandFd, F_GETFL) | O_NONBLOCK);
        g_unix_fd_add (Protocol::helperCommandFd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR),
                       &Helper::commandsArrived, this);
    }

    ~Helper()
    {
        if (trace != nullptr)
            std::fclose (trace);
    }

private:
    /** The embedder sizes its client, but only once it has seen the plug arrive; until then the
        plug would have GTK's default size, and a page loading in that moment would lay itself
        out for it.
    */
    void startAtSocketSize (Window socket)
    {
        auto* display = gdk_x11_display_get_xdisplay (gdk_display_get_default());
        Window root;
        int x, y;
        unsigned int width = 0, height = 0, border, depth;

        gdk_x11_display_error_trap_push (gdk_display_get_default());
        const auto known = XGetGeometry (display, socket, &root, &x, &y, &width, &height, &border, &depth);
        gdk_x11_display_error_trap_pop_ignored (gdk_display_get_default());

        // The socket's size is physical; GTK's sizes are divided by its window scale.
        const auto scale = static_cast<unsigned int> (RenderingScale::windowScale());

        if (known != 0 && width > 1 && height > 1)
            gtk_window_set_default_size (GTK_WINDOW (plug), static_cast<int> (width / scale),
                                         static_cast<int> (height / scale));
    }

    void createEngine (const std::string& profile, bool withSandbox)
    {
        // A persistent profile shared by every editor: local storage and cookies survive restarts.
        const auto dataFolder = profile + "/data";
        const auto cacheFolder = profile + "/cache";
        auto* dataManager = webkit_website_data_manager_new ("base-data-directory", dataFolder.c_str(),
                                                             "base-cache-directory", cacheFolder.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager (dataManager);
        g_object_unref (dataManager);

        // Content processes run in WebKit's bubblewrap sandbox wherever it can start (see
        // SandboxProbe); WebKit's own environment variable still turns it off.
        webkit_web_context_set_sandbox_enabled (context, withSandbox ? TRUE : FALSE);

        contentManager = webkit_user_content_manager_new();
        const auto signalName = std::string ("script-message-received::") + Protocol::scriptMessageHandlerName;
        g_signal_connect (contentManager, signalName.c_str(), G_CALLBACK (&Helper::scriptMessageReceived), this);
        PageChannel::install (contentManager);

        auto* settings = webkit_settings_new();
        // An embedded child window under a foreign toolkit, often on a virtual or remote display:
        // GPU compositing there gives blank views, and the page needs none.
        webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_developer_extras (settings, FALSE);
        // The page's console goes to our output only when asked for, for diagnosing pages.
        webkit_settings_set_enable_write_console_messages_to_stdout (settings,
                                                                     std::getenv ("RUVO_WEBVIEW_CONSOLE") != nullptr);

        view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              contentManager, "settings", settings, nullptr));
        g_object_unref (settings);

        g_signal_connect (view, "load-changed", G_CALLBACK (&Helper::loadChanged), this);
        g_signal_connect (view, "web-process-terminated", G_CALLBACK (&Helper::webProcessTerminated), this);
        navigationPolicy = std::make_unique<NavigationPolicy> (view, appOrigin);
        DownloadRefusal::install (context, view);
    }

    //==============================================================================
    static gboolean commandsArrived (gint fd, GIOCondition, gpointer data)
    {
        auto& self = *static_cast<Helper*> (data);
        char chunk[65536];

        for (;;)
        {
            const auto count = read (fd, chunk, sizeof (chunk));

            if (count > 0)
            {
                self.commands.append (chunk, static_cast<std::size_t> (count));
                continue;
            }

            if (count < 0 && errno == EINTR)
                continue;

            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;

            // End of file or a broken pipe: the editor is gone.
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }

        while (auto frame = self.commands.next())
            self.handleCommand (*frame);

        if (self.commands.failed())
        {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }

        return G_SOURCE_CONTINUE;
    }

    void handleCommand (const Protocol::Frame& frame)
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

        case Protocol::FrameType::setScale:
            if (const auto scale = ruvo::ScaleSource::parseScale (frame.body))
                RenderingScale::apply (view, *scale);
            break;

        case Protocol::FrameType::evaluate:
            if (const auto evaluation = Protocol::parseEvaluateBody (frame.body))
                evaluate (*evaluation);
            break;

        case Protocol::FrameType::dragFiles:
            dragSource->start (frame.body);
            break;

        case Protocol::FrameType::plugWindow:
        case Protocol::FrameType::pageMessage:
        case Protocol::FrameType::pageLoaded:
        case Protocol::FrameType::evaluationResult:
        case Protocol::FrameType::startFailed:
        case Protocol::FrameType::unhandledKey:
            break;
        }
    }

    void evaluate (const Protocol::Evaluation& evaluation)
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
                                                 static_cast<gssize> (evaluation.script.size()), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
            return;
        }

        webkit_web_view_evaluate_javascript (
            view, evaluation.script.data(), static_cast<gssize> (evaluation.script.size()), nullptr, nullptr, nullptr,
            &Helper::evaluationFinished, new EvaluationRequest { this, evaluation.requestId });
    }

    struct EvaluationRequest
    {
        Helper* helper;
        std::uint32_t requestId;
    };

    static void evaluationFinished (GObject* source, GAsyncResult* result, gpointer data)
    {
        const auto* request = static_cast<EvaluationRequest*> (data);
        GError* error = nullptr;
        auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

        if (value != nullptr)
        {
            // Undefined (and functions) have no JSON form; they arrive as an empty text.
            auto* json = jsc_value_is_undefined (value) ? nullptr : jsc_value_to_json (value, 0);
            request->helper->send (
                Protocol::FrameType::evaluationResult,
                Protocol::evaluationResultBody (request->requestId, true, json != nullptr ? json : ""));
            g_free (json);
            g_object_unref (value);
        }
        else
        {
            request->helper->send (Protocol::FrameType::evaluationResult,
                                   Protocol::evaluationResultBody (request->requestId, false,
                                                                   error != nullptr ? error->message : "failed"));
        }

        if (error != nullptr)
            g_error_free (error);

        delete request;
    }

    static void scriptMessageReceived (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto& self = *static_cast<Helper*> (data);
        auto* value = webkit_javascript_result_get_js_value (result);

        if (! jsc_value_is_string (value))
            return;

        // Only the app's page gets a say on the user's machine (frames are sorted out by the
        // page channel).
        if (! self.appOrigin.isOnAppPage())
            return;

        auto* text = jsc_value_to_string (value);
        const auto size = std::strlen (text);

        // A message too large for any real request is not passed on, so the editor never has
        // to hold or decode it.
        if (const auto refusal = PageChannel::refusalFor (size); ! refusal.empty())
        {
            std::fprintf (stderr, "%s\n", refusal.c_str());
            g_free (text);
            return;
        }

        if (self.trace != nullptr)
        {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf (self.trace, "%lld %zu\n",
                          static_cast<long long> (std::chrono::duration_cast<std::chrono::nanoseconds> (now).count()),
                          size);
            std::fflush (self.trace);
        }

        if (! self.discardPageMessages)
            self.send (Protocol::FrameType::pageMessage, std::string_view (text, size));

        g_free (text);
    }

    static void loadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto& self = *static_cast<Helper*> (data);
        const auto* uri = webkit_web_view_get_uri (view);

        if (event == WEBKIT_LOAD_COMMITTED)
            self.appOrigin.committed (uri);

        if (event == WEBKIT_LOAD_FINISHED)
            self.pageShown = true;

        if (event == WEBKIT_LOAD_FINISHED)
            self.send (Protocol::FrameType::pageLoaded, uri != nullptr ? uri : "");
    }

    static void webProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto& self = *static_cast<Helper*> (data);

        // A crashed page is handled like a crashed helper: the editor restarts us, a bounded
        // number of times. One that never showed a page says why, so the editor can tell.
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        {
            std::fprintf (stderr, "ruvo-webview: the web content process ended (%d)\n", static_cast<int> (reason));

            if (! self.pageShown)
            {
                using ruvo::WebViewDiagnosis::Problem;
                auto problem = Problem::engineNotStarting;

                // Dying as it starts is how a broken GPU path shows: once, the safe rendering is
                // remembered and the editor starts us again.
                if (! self.safeRendering && reason == WEBKIT_WEB_PROCESS_CRASHED &&
                    RenderingFallback::remember (self.profileFolder))
                {
                    std::fprintf (stderr, "%s\n", RenderingFallback::fallbackNotice (self.profileFolder).c_str());
                    problem = Problem::renderingFallback;
                }

                self.send (Protocol::FrameType::startFailed, ruvo::WebViewDiagnosis::keywordFor (problem));
                self.events.drain (std::chrono::seconds (2));
                std::exit (ruvo::WebViewDiagnosis::exitEngineNotStarting);
            }

            std::exit (3);
        }
    }

    //==============================================================================
    void send (Protocol::FrameType type, std::string_view body) { events.send (type, body); }

    EventWriter events { Protocol::helperEventFd, []
                         {
                             // The editor is gone: quit on the GTK thread.
                             g_idle_add (
                                 +[] (gpointer) -> gboolean
                                 {
                                     gtk_main_quit();
                                     return G_SOURCE_REMOVE;
                                 },
                                 nullptr);
                         } };
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;
    std::unique_ptr<ruvo::DragSource> dragSource;
    Protocol::FrameReader commands;
    std::FILE* trace = nullptr;
    bool discardPageMessages = false;
    const bool sandboxed, safeRendering;
    const std::string profileFolder;
    bool pageShown = false;
    AppOrigin appOrigin;
    std::unique_ptr<NavigationPolicy> navigationPolicy;
    std::unique_ptr<ClickFocus> clickFocus;
    std::unique_ptr<KeyboardContract> keyboard;
};
} // namespace

/** Tells the editor why no engine starts, before any other frame; it then shows that. */
static void reportStartFailure (ruvo::WebViewDiagnosis::Problem problem)
{
    EventWriter writer (Protocol::helperEventFd, [] {});
    writer.send (Protocol::FrameType::startFailed, ruvo::WebViewDiagnosis::keywordFor (problem));
    writer.drain (std::chrono::seconds (2));
}

int main (int argc, char** argv)
{
    Arguments arguments;
    const auto checkOnly = argc == 2 && std::string_view (argv[1]) == "--check";

    if (! checkOnly && ! parseArguments (argc, argv, arguments))
    {
        std::fprintf (stderr, "usage: ruvo-webview --socket=<window id> --parent=<pid> --profile=<folder>\n");
        return 2;
    }

    // Ends with the editor's process even if the pipe were somehow kept open elsewhere.
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    if (arguments.parentPid != 0 && getppid() != arguments.parentPid)
        return 0;

    if (checkOnly)
    {
        gdk_set_allowed_backends ("x11");

        if (! gtk_init_check (nullptr, nullptr))
        {
            std::printf ("%s\n",
                         ruvo::WebViewDiagnosis::keywordFor (ruvo::WebViewDiagnosis::Problem::noDisplay).c_str());
            return ruvo::WebViewDiagnosis::exitNoDisplay;
        }

        const auto choice = SandboxProbe::choose();

        if (! choice.notice.empty())
            std::fprintf (stderr, "%s\n", choice.notice.c_str());

        if (! choice.usable)
        {
            std::printf ("%s\n",
                         ruvo::WebViewDiagnosis::keywordFor (ruvo::WebViewDiagnosis::Problem::sandboxUnusable).c_str());
            return ruvo::WebViewDiagnosis::exitEngineNotStarting;
        }

        const auto outcome = EngineCheck::run (choice.enabled);

        if (outcome.safeRendering)
            std::fprintf (stderr,
                          "ruvo-webview: the GPU path fails here; the editor falls back to software rendering\n");

        std::printf ("%s\n", ruvo::WebViewDiagnosis::keywordFor (outcome.problem).c_str());
        return outcome.problem == ruvo::WebViewDiagnosis::Problem::none ? 0
                                                                        : ruvo::WebViewDiagnosis::exitEngineNotStarting;
    }

    // The pipes are ours alone: WebKit's own processes must not hold them open after we die.
    for (auto fd : { Protocol::helperCommandFd, Protocol::helperEventFd })
        fcntl (fd, F_SETFD, FD_CLOEXEC);

    // A closed event pipe shows up as a failed write, not as a signal that ends us mid-frame.
    std::signal (SIGPIPE, SIG_IGN);

    // The embedder's window is an X11 window, also in a Wayland session.
    gdk_set_allowed_backends ("x11");
    RenderingScale::prepareEnvironment();

    if (! gtk_init_check (nullptr, nullptr))
    {
        std::fprintf (stderr, "ruvo-webview: cannot open the X display\n");
        reportStartFailure (ruvo::WebViewDiagnosis::Problem::noDisplay);
        return ruvo::WebViewDiagnosis::exitNoDisplay;
    }

    const auto sandbox = SandboxProbe::choose();

    if (! sandbox.notice.empty())
        std::fprintf (stderr, "%s\n", sandbox.notice.c_str());

    if (! sandbox.usable)
    {
        reportStartFailure (ruvo::WebViewDiagnosis::Problem::sandboxUnusable);
        return ruvo::WebViewDiagnosis::exitEngineNotStarting;
    }

    // Where the GPU path failed before, the engine draws in software from the start.
    const auto safeRendering = RenderingFallback::isRemembered (arguments.profile);

    if (safeRendering)
        RenderingFallback::applySafeRendering();

    Helper helper (arguments, sandbox.enabled, safeRendering);
    gtk_main();
    return 0;
}
