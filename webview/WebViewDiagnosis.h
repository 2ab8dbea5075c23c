#pragma once

// Why no page is showing, in words for the user: shared by the editor, which paints it, and by
// ruvo-webview-check, which prints it for support. Plain C++ without the framework, because the
// check command must run where the framework's editor cannot start. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::WebViewDiagnosis
{
enum class Problem
{
    none,
    helperMissing,     // no ruvo-webview beside the binary
    helperNotStarting, // it is there but cannot be run
    engineMissing,     // WebKitGTK's library is nowhere the loader looks
    engineBroken,      // the library is there but the helper could not load it
    noDisplay,         // the helper could not open the X display
    sandboxUnusable,   // WebKit's sandbox was asked for and cannot start
    engineNotStarting, // the web content process died before any page showed
    restartsUsedUp,    // the engine died again and again after pages had shown
    renderingFallback  // not shown: the helper falls back to safe rendering and asks to start again
};

/** The library the helper links; its Debian package is named in the fix. */
constexpr const char* engineLibraryName = "libwebkit2gtk-4.1.so.0";
constexpr const char* enginePackageName = "libwebkit2gtk-4.1-0";

/** The check command's file name, beside the helper. */
constexpr const char* checkCommandName = "ruvo-webview-check";

struct Description
{
    std::string what; // what went wrong, one sentence
    std::string fix;  // what fixes it, one sentence
};

Description describe (Problem);

/** The lines the editor paints and the check command prints, in order: a title, what went
    wrong, the fix and, if known, the page's address.
*/
std::vector<std::string> messageLines (Problem, std::string_view pageAddress);

/** The keyword a helper sends (and the check prints) for a problem, and back. */
std::string keywordFor (Problem);
std::optional<Problem> problemForKeyword (std::string_view);

/** Whether a file of this name is in one of the folders, as the loader would find it. */
bool libraryIsInFolders (std::string_view libraryName, const std::vector<std::string>& folders);

/** The folders the loader searches on this system: LD_LIBRARY_PATH's, then Debian's. */
std::vector<std::string> loaderFolders (const char* ldLibraryPath);

/** What stops a helper at this path from running before it is started: helper or engine
    missing, or a helper that cannot be executed; Problem::none when nothing is known wrong.
*/
Problem problemBeforeStart (const std::string& helperPath, const char* ldLibraryPath);

/** Exit status of a helper that ended before showing a page, read as a problem: the loader's
    127 means its libraries could not be loaded.
*/
Problem problemForEarlyExit (int exitStatus, bool engineLibraryFound);

/** How a helper exits when it cannot start its engine; the editor does not restart it then. */
constexpr int exitNoDisplay = 4;
constexpr int exitEngineNotStarting = 5;
} // namespace ruvo::WebViewDiagnosis
