// ruvo-webview-check [page address]: shipped beside ruvo-webview. Finds out whether the editor's
// web view can start here, the way the editor does (the helper beside it, WebKitGTK, the
// display, WebKit's sandbox, a real engine start off screen), and prints the same message the
// editor paints, then the facts it was based on. Exit status 0 when the page would show.

#include "webview/WebViewDiagnosis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace Diagnosis = ruvo::WebViewDiagnosis;
using Diagnosis::Problem;

std::string ownFolder()
{
    char path[4096];
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);

    if (length <= 0)
        return ".";

    const std::string self (path, static_cast<std::size_t> (length));
    return self.substr (0, self.rfind ('/'));
}

/** Runs the helper's check mode; its keyword, or the problem its exit status says. */
Problem runEngineCheck (const std::string& helper, bool engineLibraryFound)
{
    int output[2];

    if (pipe (output) != 0)
        return Problem::helperNotStarting;

    const auto pid = fork();

    if (pid < 0)
        return Problem::helperNotStarting;

    if (pid == 0)
    {
        dup2 (output[1], STDOUT_FILENO);
        close (output[0]);
        close (output[1]);
        execl (helper.c_str(), helper.c_str(), "--check", static_cast<char*> (nullptr));
        _exit (126);
    }

    close (output[1]);
    std::string said;
    char chunk[256];

    for (ssize_t count; (count = read (output[0], chunk, sizeof (chunk))) != 0;)
        if (count > 0)
            said.append (chunk, static_cast<std::size_t> (count));
        else if (errno != EINTR)
            break;

    close (output[0]);
    int status = 0;

    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    while (! said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();

    if (const auto line = said.substr (said.rfind ('\n') == std::string::npos ? 0 : said.rfind ('\n') + 1);
        Diagnosis::problemForKeyword (line).has_value())
        return *Diagnosis::problemForKeyword (line);

    return Diagnosis::problemForEarlyExit (WIFEXITED (status) ? WEXITSTATUS (status) : -1, engineLibraryFound);
}
} // namespace

int main (int argc, char** argv)
{
    const std::string address =
        argc > 1 ? argv[1] : (std::getenv ("RUVO_APP_URL") != nullptr ? std::getenv ("RUVO_APP_URL") : "");
    const auto helper = ownFolder() + "/ruvo-webview";
    const auto* ldLibraryPath = std::getenv ("LD_LIBRARY_PATH");
    const auto engineFound =
        Diagnosis::libraryIsInFolders (Diagnosis::engineLibraryName, Diagnosis::loaderFolders (ldLibraryPath));

    auto problem = Diagnosis::problemBeforeStart (helper, ldLibraryPath);

    if (problem == Problem::none)
        problem = runEngineCheck (helper, engineFound);

    for (const auto& line : Diagnosis::messageLines (problem, address))
        std::printf ("%s\n", line.c_str());

    const auto* display = std::getenv ("DISPLAY");
    std::printf ("\nproblem: %s\nhelper: %s\n%s: %s\nDISPLAY: %s\n", Diagnosis::keywordFor (problem).c_str(),
                 helper.c_str(), Diagnosis::engineLibraryName, engineFound ? "found" : "not found",
                 display != nullptr ? display : "(not set)");
    return problem == Problem::none ? 0 : 1;
}
