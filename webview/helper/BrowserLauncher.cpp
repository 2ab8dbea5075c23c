#include "webview/helper/BrowserLauncher.h"

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace BrowserLauncher
{
namespace
{
// Runs in the started process before exec: async-signal-safe calls only. The helper ignores
// SIGPIPE, and an ignored signal would be inherited by the browser.
void prepareChild (gpointer)
{
    setsid();

    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);

    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;

    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction (sig, &defaultAction, nullptr);
}
} // namespace

std::string findProgram (const std::string& name)
{
    const auto* path = std::getenv ("PATH");
    const std::string folders (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string::size_type start = 0;

    while (start <= folders.size())
    {
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto folder = folders.substr (start, end - start);
        start = end + 1;

        if (folder.empty() || folder.front() != '/')
            continue;

        const auto candidate = folder + "/" + name;

        if (access (candidate.c_str(), X_OK) == 0 && g_file_test (candidate.c_str(), G_FILE_TEST_IS_REGULAR))
            return candidate;
    }

    return {};
}

bool open (const std::string& address)
{
    if (address.empty() || address.front() == '-')
        return false;

    auto program = findProgram ("xdg-open");

    if (program.empty())
        return false;

    gchar* argv[] = { program.data(), const_cast<gchar*> (address.c_str()), nullptr };

    // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib starts the program through an intermediate process
    // that it reaps at once, so the program is never our child. Every descriptor but the three
    // standard ones is closed.
    const auto flags = static_cast<GSpawnFlags> (G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    GError* error = nullptr;
    const auto started = g_spawn_async (nullptr, argv, nullptr, flags, &prepareChild, nullptr, nullptr, &error);

    if (error != nullptr)
        g_error_free (error);

    return started != FALSE;
}
} // namespace BrowserLauncher
