#pragma once

#include <juce_core/juce_core.h>

#include "flow/StopFlag.h"

/** Opening addresses, files and folders on the user's desktop.

    The framework's own calls for this (URL::launchInDefaultBrowser, File::startAsProcess,
    File::revealToUser) hand a command line to /bin/sh on Linux with the text in unescaped
    double quotes, so an address holding $(...), a backquote or a quote would run commands.
    These start the desktop's programs with an argument vector instead, detached and never
    waited for (see DetachedProcess). Use them for everything the app opens.

    Message thread or any other; each returns at once. True means a program was found and its
    start is under way, not that it managed to open the item.

    A page can ask for these as often as it likes, so launches are bounded: a few at a time
    (maxLaunchesInFlight), each counted until its programs end (at most 10 s); a burst beyond
    those waits, up to 16 launches, and anything further is dropped (false).
*/
namespace DesktopLauncher
{
/** Opens an address in the default browser (xdg-open). An empty address, or one that
    xdg-open would read as an option (a leading "-"), is refused.
*/
bool openUrlInBrowser (const juce::String& address);

/** Opens a file with its default application, or a folder in the file manager (xdg-open). */
bool openFile (const juce::File& item);

/** Opens a file with its default application (xdg-open) and waits, at most timeoutMs, for
    xdg-open to end, or until `stop` turns true. True when it ended successfully or is still at
    work (some openers wait for the program they start); false when it could not start or
    failed. Blocks: worker threads only.
*/
bool openFileAndConfirm (const juce::File& item, int timeoutMs = 10000, const StopFlag& stop = {});

/** Shows a file or folder in the file manager with the item selected, through the desktop's
    org.freedesktop.FileManager1 ShowItems call (gdbus); where no file manager answers that
    call, its parent folder is opened instead.
*/
bool revealInFileManager (const juce::File& item);

/** The item's "file://" address, every byte outside the unreserved characters and "/"
    percent-encoded (so the address holds no quote or backslash).
*/
juce::String fileUri (const juce::File& item);

/** How many launches run at once at most. Any thread. */
int maxLaunchesInFlight();
} // namespace DesktopLauncher
