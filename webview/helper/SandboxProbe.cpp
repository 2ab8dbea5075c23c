#include "webview/helper/SandboxProbe.h"

#include <glib.h>

#include <cstdlib>
#include <string_view>

namespace SandboxProbe
{
namespace
{
/** Empty if bubblewrap can set up the namespaces and mounts WebKit asks of it, else why not. */
std::string whyBubblewrapFails()
{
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
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;

    const auto ran = g_spawn_sync (nullptr, const_cast<gchar**> (argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                   nullptr, nullptr, &errors, &status, &error);
    std::string why;

    if (! ran)
    {
        why = error != nullptr ? error->message : "it could not be started";
    }
    else if (! g_spawn_check_wait_status (status, nullptr))
    {
        why = errors != nullptr ? errors : "";

        while (! why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();

        // One line: the first of what bubblewrap said.
        why = why.substr (0, why.find ('\n'));

        if (why.empty())
            why = "it failed";
    }

    g_free (errors);

    if (error != nullptr)
        g_error_free (error);

    return why;
}

bool isSet (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != '\0' && std::string_view (value) != "0";
}
} // namespace

Choice choose()
{
    if (const auto* forced = std::getenv ("RUVO_WEBVIEW_SANDBOX"); forced != nullptr && *forced != '\0')
    {
        if (std::string_view (forced) == "0")
            return { false, "ruvo-webview: warning: WebKit's sandbox is off (RUVO_WEBVIEW_SANDBOX=0)" };

        if (const auto why = whyBubblewrapFails(); ! why.empty())
            return { true,
                     "ruvo-webview: WebKit's sandbox is forced on (RUVO_WEBVIEW_SANDBOX=1) but cannot start (" + why +
                         ")",
                     false };

        return { true, {} };
    }

    // WebKit turns it off itself then; no need to ask bubblewrap.
    if (isSet ("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
        return { false, {} };

    const auto why = whyBubblewrapFails();

    if (why.empty())
        return { true, {} };

    return { false, "ruvo-webview: warning: WebKit's sandbox cannot start here (" + why +
                        "), so web content runs without it; RUVO_WEBVIEW_SANDBOX=1 forces it on" };
}
} // namespace SandboxProbe
