/*
 * Finds out whether bubblewrap can start by running it once around a trivial program, and turns
 * the result and the environment into a choice. start() launches the process without waiting;
 * choose() later collects its exit status and error text through the same Run. An empty reason
 * stands for success throughout, so each failure path has to leave some text.
 */
#include "webview/helper/SandboxProbe.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace SandboxProbe
{
namespace
{
// Unset, empty and "0" count as off; any other text, "1" or "false" alike, counts as on.
bool isSet (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != '\0' && std::string_view (value) != "0";
}
/** Whether choose() will ask bubblewrap, from the environment alone. */
bool asksBubblewrap()
{
    if (const auto* forced = std::getenv ("RUVO_WEBVIEW_SANDBOX"); forced != nullptr && *forced != '\0')
        return std::string_view (forced) != "0";

    return ! isSet ("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
}
} // namespace

// The descriptor and the duty to wait pass to the new object. With spawned cleared, the old one's
// destructor neither waits for the same process nor closes its pipe.
Run::Run (Run&& other) noexcept
    : spawned (other.spawned),
      waited (other.waited),
      pid (other.pid),
      errorOutput (std::exchange (other.errorOutput, -1)),
      why (std::move (other.why))
{
    other.spawned = false;
}

Run::~Run()
{
    // Waiting here reaps the child, which would otherwise stay as a zombie, and closes the pipe.
    if (spawned && ! waited)
        wait();
}

void Run::spawn()
{
    spawned = true;
    // The same kinds of namespaces as WebKit's web process sandbox, around a program that
    // only succeeds.
    const char* argv[] = { webKitBubblewrap,
                           "--die-with-parent",
                           "--unshare-pid",
                           "--unshare-ipc",
                           "--unshare-uts",
                           "--unshare-net",
                           "--ro-bind",
                           "/",
                           "/",
                           "--proc",
                           "/proc",
                           "--dev",
                           "/dev",
                           "true",
                           nullptr };
    GError* error = nullptr;
    GPid child = 0;

    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would detach the child, and its exit status could not
    // be collected with waitpid().
    if (g_spawn_async_with_pipes (nullptr, const_cast<gchar**> (argv), nullptr,
                                  static_cast<GSpawnFlags> (G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                  nullptr, nullptr, &child, nullptr, nullptr, &errorOutput, &error))
    {
        pid = child;
        return;
    }

    // No child and no pipe exist after a failed start, so it is marked as waited for and wait() is
    // never entered.
    waited = true;
    why = error != nullptr ? error->message : "it could not be started";

    if (error != nullptr)
        g_error_free (error);
}

void Run::wait()
{
    waited = true;
    // What it says is read to its end first: bubblewrap cannot then block on a full pipe.
    std::string said;
    char chunk[4096];

    for (;;)
    {
        // Zero is the end of the output. A read interrupted by a signal is tried again; any other
        // error ends the loop with what was gathered.
        const auto count = read (errorOutput, chunk, sizeof (chunk));

        if (count > 0)
            said.append (chunk, static_cast<std::size_t> (count));
        else if (count == 0 || errno != EINTR)
            break;
    }

    close (errorOutput);
    errorOutput = -1;
    int status = 0;

    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    if (g_spawn_check_wait_status (status, nullptr))
        return;

    while (! said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();

    // One line: the first of what bubblewrap said.
    why = said.substr (0, said.find ('\n'));

    // A child that fails silently still needs a reason, as an empty one would read as success.
    if (why.empty())
        why = "it failed";
}

std::string Run::whyItFailed()
{
    // Both steps run at most once, so asking again returns the stored reason.
    if (! spawned)
        spawn();

    if (! waited)
        wait();

    return why;
}

Run start()
{
    Run run;

    // The test mirrors the order of choose(): the forcing variable comes first, then WebKit's own.
    // If the two differed, a run would be wasted or start only when its answer is needed.
    if (asksBubblewrap())
        run.spawn();

    return run;
}

Choice choose()
{
    auto run = start();
    return choose (run);
}

Choice choose (Run& run)
{
    if (const auto* forced = std::getenv ("RUVO_WEBVIEW_SANDBOX"); forced != nullptr && *forced != '\0')
    {
        if (std::string_view (forced) == "0")
            return { false, "ruvo-webview: warning: WebKit's sandbox is off (RUVO_WEBVIEW_SANDBOX=0)" };

        // Any value but "0" arrives here, not just "1". The sandbox stays enabled even when the
        // run failed, and the last field marks the choice as unusable.
        if (const auto why = run.whyItFailed(); ! why.empty())
            return { true,
                     "ruvo-webview: WebKit's sandbox is forced on (RUVO_WEBVIEW_SANDBOX=1) but cannot start (" + why +
                         ")",
                     false };

        return { true, {} };
    }

    // WebKit turns it off itself then; no need to ask bubblewrap.
    if (isSet ("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
        return { false, {} };

    const auto why = run.whyItFailed();

    if (why.empty())
        return { true, {} };

    return { false, "ruvo-webview: warning: WebKit's sandbox cannot start here (" + why +
                        "), so web content runs without it; RUVO_WEBVIEW_SANDBOX=1 forces it on" };
}
} // namespace SandboxProbe
