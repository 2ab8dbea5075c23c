// ruvo-webview: the web engine of the editors, in a process of its own so that GTK and WebKit
// never load into a host. One helper serves every editor of a host process that uses one
// profile: each editor opens a view of its own, a WebKitGTK view plugged into the editor's
// XEmbed socket window, and all views share one web context (so one network process). It speaks
// the framed protocol of webview/HelperProtocol.h on two pipes.
//
// Usage: ruvo-webview --parent=<pid> --profile=<folder>
//
// It ends when its command pipe closes (the last editor went away, however it went) or when
// its parent dies. A view whose web content process ends goes alone, and the editor decides
// about a restart. Everything runs on the GTK main thread.

#include "webview/HelperProtocol.h"
#include "webview/ScaleSource.h"
#include "webview/WebViewDiagnosis.h"
#include "webview/helper/DownloadRefusal.h"
#include "webview/helper/EngineCheck.h"
#include "webview/helper/EventWriter.h"
#include "webview/helper/HelperView.h"
#include "webview/helper/RenderingFallback.h"
#include "webview/helper/RenderingScale.h"
#include "webview/helper/SandboxProbe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib-unix.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace Protocol = ruvo::HelperProtocol;

struct Arguments
{
    long parentPid = 0;
    std::string profile;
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

        if (const auto* parent = valueOf ("--parent="))
            out.parentPid = std::strtol (parent, nullptr, 10);
        else if (const auto* profile = valueOf ("--profile="))
            out.profile = profile;
        else
            return false;
    }

    return ! out.profile.empty();
}

void quitSoon()
{
    g_idle_add (
        +[] (gpointer) -> gboolean
        {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

/** The process-wide part: the one web context on the profile, the command reader and the event
    writer, and the views the editors opened, by their ids.
*/
class Helper
{
public:
    Helper (const std::string& profile, bool sandboxed, bool safeRenderingInUse)
        : safeRendering (safeRenderingInUse),
          profileFolder (profile)
    {
        // For the benchmark: a line per page message as it arrives from WebKit, and, to measure
        // WebKit alone, optionally no forwarding at all.
        if (const auto* tracePath = std::getenv ("RUVO_WEBVIEW_TRACE"))
        {
            shared.trace = std::fopen (tracePath, "a");
            shared.discardPageMessages = std::getenv ("RUVO_WEBVIEW_TRACE_DISCARD") != nullptr;
        }

        createContext (profile, sandboxed);
        shared.context = context;
        shared.events = &events;

        fcntl (Protocol::helperCommandFd, F_SETFL, fcntl (Protocol::helperCommandFd, F_GETFL) | O_NONBLOCK);
        g_unix_fd_add (Protocol::helperCommandFd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR),
                       &Helper::commandsArrived, this);
    }

    ~Helper()
    {
        views.clear();
        endedViews.clear();
        g_object_unref (context);

        if (shared.trace != nullptr)
            std::fclose (shared.trace);
    }

    Helper (const Helper&) = delete;
    Helper& operator= (const Helper&) = delete;

private:
    void createContext (const std::string& profile, bool withSandbox)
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
        DownloadRefusal::install (context);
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

                // A short read took all there was: the main loop says when more comes, without a
                // read that finds nothing on every round trip.
                if (static_cast<std::size_t> (count) < sizeof (chunk))
                    break;

                continue;
            }

            if (count < 0 && errno == EINTR)
                continue;

            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;

            // End of file or a broken pipe: the editors are gone.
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
        if (frame.type == Protocol::FrameType::openView)
        {
            openView (frame.viewId, frame.body);
            return;
        }

        const auto found = views.find (frame.viewId);

        // A view that has ended (or never was) has nothing more to do.
        if (found == views.end())
            return;

        auto& view = *found->second;

        if (frame.type == Protocol::FrameType::closeView)
            endView (view);
        else if (frame.type == Protocol::FrameType::setScale)
        {
            if (const auto scale = ruvo::ScaleSource::parseScale (frame.body))
                view.applyScale (*scale, views.size() == 1);
        }
        else
            view.handleCommand (frame);
    }

    void openView (std::uint32_t id, const std::string& body)
    {
        const auto request = Protocol::parseOpenViewBody (body);

        if (id == Protocol::helperViewId || views.count (id) != 0 || ! request.has_value())
            return;

        const auto scale = ruvo::ScaleSource::parseScale (request->scaleText).value_or (1.0);

        // GTK's window scale is the whole display's: the first view sets it, before it exists, so
        // that it is drawn at it from its start; a view that joins others zooms within it (hosts
        // give all their editors one scale, where this changes nothing).
        const auto alone = views.empty();

        if (alone)
            RenderingScale::apply (nullptr, scale);

        auto view = std::make_unique<HelperView> (
            id, shared, request->socketWindow, [this] (HelperView& ended, auto reason) { viewEnded (ended, reason); });
        view->applyScale (scale, alone);
        views.emplace (id, std::move (view));
    }

    /** The view goes now; called from the command reader, never from a view's own signal. */
    void endView (HelperView& view)
    {
        pageShownHere = pageShownHere || view.hasShownPage();
        views.erase (view.getId());
    }

    void viewEnded (HelperView& view, std::optional<WebKitWebProcessTerminationReason> reason)
    {
        using ruvo::WebViewDiagnosis::Problem;
        std::string why = Protocol::viewEndedSocketGone;

        if (reason.has_value())
        {
            std::fprintf (stderr, "ruvo-webview: the web content process ended (%d)\n", static_cast<int> (*reason));
            why = Protocol::viewEndedCrashed;

            // One that never showed a page says why, so the editor can tell.
            if (! view.hasShownPage())
            {
                // Dying as it starts, in a helper where no page has shown yet, is how a broken GPU
                // path shows: once, the safe rendering is remembered and every editor starts a new
                // helper, which has it from its start.
                if (! safeRendering && *reason == WEBKIT_WEB_PROCESS_CRASHED && ! anyPageShown() &&
                    RenderingFallback::remember (profileFolder))
                {
                    std::fprintf (stderr, "%s\n", RenderingFallback::fallbackNotice (profileFolder).c_str());
                    events.send (Protocol::FrameType::startFailed, Protocol::helperViewId,
                                 ruvo::WebViewDiagnosis::keywordFor (Problem::renderingFallback));
                    events.drain (std::chrono::seconds (2));
                    std::exit (ruvo::WebViewDiagnosis::exitEngineNotStarting);
                }

                why = ruvo::WebViewDiagnosis::keywordFor (Problem::engineNotStarting);
            }
        }

        view.send (Protocol::FrameType::viewEnded, why);

        // Out of the map at once, so that later commands for it are ignored; destroyed once
        // WebKit's or GTK's signal that told of the end has returned.
        const auto found = views.find (view.getId());
        pageShownHere = pageShownHere || view.hasShownPage();
        endedViews.push_back (std::move (found->second));
        views.erase (found);
        g_idle_add (
            +[] (gpointer data) -> gboolean
            {
                static_cast<Helper*> (data)->endedViews.clear();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    bool anyPageShown() const
    {
        if (pageShownHere)
            return true;

        for (const auto& [id, view] : views)
            if (view->hasShownPage())
                return true;

        return false;
    }

    //==============================================================================
    EventWriter events { Protocol::helperEventFd, [] { quitSoon(); } }; // the editors are gone: quit
    const bool safeRendering;
    const std::string profileFolder;
    WebKitWebContext* context = nullptr;
    HelperView::Shared shared;
    Protocol::FrameReader commands;
    std::map<std::uint32_t, std::unique_ptr<HelperView>> views;
    std::vector<std::unique_ptr<HelperView>> endedViews; // destroyed on the next idle
    bool pageShownHere = false;                          // a view that has gone had shown a page
};
} // namespace

/** Tells the editor why no engine starts, before any other frame; it then shows that. */
static void reportStartFailure (ruvo::WebViewDiagnosis::Problem problem)
{
    EventWriter writer (Protocol::helperEventFd, [] {});
    writer.send (Protocol::FrameType::startFailed, Protocol::helperViewId,
                 ruvo::WebViewDiagnosis::keywordFor (problem));
    writer.drain (std::chrono::seconds (2));
}

int main (int argc, char** argv)
{
    Arguments arguments;
    const auto checkOnly = argc == 2 && std::string_view (argv[1]) == "--check";

    if (! checkOnly && ! parseArguments (argc, argv, arguments))
    {
        std::fprintf (stderr, "usage: ruvo-webview --parent=<pid> --profile=<folder>\n");
        return 2;
    }

    // Ends with the editor's process even if the pipe were somehow kept open elsewhere.
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    if (arguments.parentPid != 0 && getppid() != arguments.parentPid)
        return 0;

    // Bubblewrap's answer is worked out while GTK starts.
    auto sandboxRun = SandboxProbe::start();

    if (checkOnly)
    {
        gdk_set_allowed_backends ("x11");

        if (! gtk_init_check (nullptr, nullptr))
        {
            std::printf ("%s\n",
                         ruvo::WebViewDiagnosis::keywordFor (ruvo::WebViewDiagnosis::Problem::noDisplay).c_str());
            return ruvo::WebViewDiagnosis::exitNoDisplay;
        }

        const auto choice = SandboxProbe::choose (sandboxRun);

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

    const auto sandbox = SandboxProbe::choose (sandboxRun);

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

    Helper helper (arguments.profile, sandbox.enabled, safeRendering);
    gtk_main();
    return 0;
}
