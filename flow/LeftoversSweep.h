#pragma once

#include <juce_core/juce_core.h>

/** What a flow leaves behind when the process dies mid-flow (a host crash, kill -9): staging
    folders (".ruvo-XXXXXX"), a pack's temporary file ("ruvo-pack-*.part"), a pack's finishing
    copy ("*.zip.partial") and an update's download ("*.ruvo-download"). Each folder a flow writes
    into is swept the first time the process uses it.

    Another running instance may be writing such a file right now, so only leftovers untouched
    for leftoverAge go, and a pack's temporary file only when no process holds its lock (its
    transfer keeps it locked, however long the page or the user's dialog takes).
*/
namespace LeftoversSweep
{
/** Six hours: far beyond the longest silence of a live flow (a fetch or download gives up after
    30 s without a byte, a staged file and a finishing copy are written in one go), so a live
    file is never taken for a leftover, and still soon enough that a crash's debris of
    hundreds of megabytes goes the same day. */
inline const juce::RelativeTime leftoverAge = juce::RelativeTime::hours (6);

/** Sweeps `folder` (not its subfolders) the first time it is asked in this process; later calls
    return at once. Any thread; quick (one listing of the folder). */
void sweepOnce (const juce::File& folder);

/** Removes the leftovers directly in `folder` whose newest change (for a staging folder: of it
    or anything in it) is older than `maxAge` before `now`; the number removed. Any thread. */
int sweep (const juce::File& folder, juce::RelativeTime maxAge, juce::Time now);

/** Holds the lock that marks the open file `fd` as in use (released when it is closed), so that
    no instance's sweep removes it. */
void markInUse (int fd);
} // namespace LeftoversSweep
