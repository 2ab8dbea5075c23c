#pragma once

#include <sys/types.h>

namespace ruvo::HelperReaper
{
/** Takes over a helper whose commands were closed (its cue to quit): gives it a grace period
    to exit, then SIGTERM, a second later SIGKILL, and reaps it, on a thread of the web view
    layer, so that no caller ever waits for a helper. Never blocks; callable on any thread.
*/
void endAndReap (pid_t processId, int graceMs = 3000);

/** Helpers handed over and not yet reaped. Callable on any thread. */
int pending();

/** Ends the reaper's thread within a bound: helpers still pending get at most
    finishGraceMs more to exit before they are terminated and killed, and one that cannot be
    reaped even then is left behind rather than waited for. Runs by itself when the module
    is unloaded (or the process exits), so the thread never outlives our code; callable on
    any thread. Returns false if a helper was left unreaped.
*/
bool finish();

/** The most finish() waits for helpers to exit cleanly, and the whole bound of finish(). */
constexpr int finishGraceMs = 1500;
constexpr int finishBoundMs = finishGraceMs + 2000;
} // namespace ruvo::HelperReaper
