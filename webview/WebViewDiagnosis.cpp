/*
 * Turns a reason for a missing page into text, and turns file checks or a helper's exit status
 * into such a reason. One table ties each problem to its keyword, description and fix, and lookups
 * scan it in either direction. Before a start, problemBeforeStart() combines the helper's file
 * checks with a search of the loader's folders. After an early end, problemForEarlyExit() reads
 * the status instead. The only shared state is the constant table, so no function depends on an
 * earlier call.
 */
#include "webview/WebViewDiagnosis.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ruvo::WebViewDiagnosis
{
namespace
{
struct Entry
{
    // The keyword is matched exactly when a helper's output is read back, so changing it here
    // alone breaks the exchange with a helper that still prints the former one.
    Problem problem;
    const char* keyword;
    const char* what;
    const char* fix;
};

// The row for Problem::none must stay first, because entryFor() falls back to it. A new Problem
// needs its own row, or it would be described as "ok".
const Entry entries[] = {
    { Problem::none, "ok", "The web view can start.", "Nothing to fix." },
    { Problem::helperMissing, "helper-missing", "The web view helper (ruvo-webview) is missing beside the plug-in.",
      "Reinstall Ruvo so that ruvo-webview sits beside the plug-in's binary." },
    { Problem::helperNotStarting, "helper-not-starting", "The web view helper (ruvo-webview) could not be started.",
      "Make ruvo-webview beside the plug-in executable, or reinstall Ruvo." },
    { Problem::engineMissing, "engine-missing", "WebKitGTK, the web engine, is not installed.",
      "Install libwebkit2gtk-4.1-0" },
    { Problem::engineBroken, "engine-broken", "WebKitGTK, the web engine, could not be loaded.",
      "Reinstall libwebkit2gtk-4.1-0 and its dependencies." },
    { Problem::noDisplay, "no-display", "The web view helper could not open the X display.",
      "Run the host in an X11 or XWayland session, with DISPLAY set." },
    { Problem::sandboxUnusable, "sandbox-unusable", "WebKit's sandbox cannot start on this system.",
      "Allow unprivileged user namespaces for bubblewrap, or unset RUVO_WEBVIEW_SANDBOX." },
    { Problem::engineNotStarting, "engine-not-starting", "The web engine stopped before the page could show.",
      "Run ruvo-webview-check beside the plug-in and send its output to support." },
    { Problem::restartsUsedUp, "restarts-used-up", "The web engine stopped too often and is not started again.",
      "Close the editor and open it again." },
    { Problem::renderingFallback, "rendering-fallback", "The web engine's GPU rendering failed as it started.",
      "It starts again with software rendering." },
};

const Entry& entryFor (Problem problem)
{
    for (const auto& entry : entries)
        if (entry.problem == problem)
            return entry;

    return entries[0];
}

bool isExecutableFile (const std::string& path)
{
    // stat() follows symbolic links, so a link to a regular file passes. The S_ISREG test keeps
    // out directories, whose execute bit only means they can be entered.
    struct stat info
    {
    };
    return stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && access (path.c_str(), X_OK) == 0;
}
} // namespace

Description describe (Problem problem)
{
    const auto& entry = entryFor (problem);
    return { entry.what, entry.fix };
}

std::vector<std::string> messageLines (Problem problem, std::string_view pageAddress)
{
    const auto description = describe (problem);
    std::vector<std::string> lines { problem == Problem::none ? "Ruvo can show its page" : "Ruvo cannot show its page",
                                     description.what, description.fix };

    if (! pageAddress.empty())
        lines.push_back ("Page: " + std::string (pageAddress));

    return lines;
}

std::string keywordFor (Problem problem) { return entryFor (problem).keyword; }

std::optional<Problem> problemForKeyword (std::string_view keyword)
{
    for (const auto& entry : entries)
        if (keyword == entry.keyword)
            return entry.problem;

    // An unknown or empty keyword gives no value rather than Problem::none, so the check command
    // can fall back to the exit status.
    return {};
}

bool libraryIsInFolders (std::string_view libraryName, const std::vector<std::string>& folders)
{
    for (const auto& folder : folders)
    {
        // An empty entry would turn into "/" plus the library name and search the root folder.
        if (folder.empty())
            continue;

        const auto path = folder + "/" + std::string (libraryName);
        struct stat info
        {
        };

        if (stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode))
            return true;
    }

    return false;
}

std::vector<std::string> loaderFolders (const char* ldLibraryPath)
{
    std::vector<std::string> folders;

    if (ldLibraryPath != nullptr)
    {
        std::string_view rest (ldLibraryPath);

        while (! rest.empty())
        {
            // Both separators count. "/a::/b" gives "/a", "" and "/b", while a trailing separator
            // adds no entry, since the loop ends once nothing is left.
            const auto end = rest.find_first_of (":;");
            folders.emplace_back (rest.substr (0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr (end + 1);
        }
    }

    for (const auto* folder : { "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu",
                                "/lib/aarch64-linux-gnu", "/usr/local/lib", "/usr/lib64", "/usr/lib", "/lib" })
        folders.emplace_back (folder);

    return folders;
}

Problem problemBeforeStart (const std::string& helperPath, const char* ldLibraryPath)
{
    struct stat info
    {
    };

    // This test comes first because isExecutableFile() is also false for a missing file, which
    // would then be reported as helperNotStarting.
    if (stat (helperPath.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return Problem::helperMissing;

    if (! isExecutableFile (helperPath))
        return Problem::helperNotStarting;

    if (! libraryIsInFolders (engineLibraryName, loaderFolders (ldLibraryPath)))
        return Problem::engineMissing;

    return Problem::none;
}

Problem problemForEarlyExit (int exitStatus, bool engineLibraryFound)
{
    switch (exitStatus)
    {
    // Status 127 alone cannot tell an absent library from one that fails to load, so the caller's
    // search result decides.
    case 127:
        return engineLibraryFound ? Problem::engineBroken : Problem::engineMissing;
    case 126:
        return Problem::helperNotStarting;
    case exitNoDisplay:
        return Problem::noDisplay;
    // Also covers exitEngineNotStarting (5) and the -1 the check command passes when a signal
    // ended the helper.
    default:
        return Problem::engineNotStarting;
    }
}
} // namespace ruvo::WebViewDiagnosis
