#pragma once

#include <juce_core/juce_core.h>

#include "flow/StopFlag.h"

#include <atomic>
#include <functional>
#include <memory>

/** The one way request flows start long work: a small pool of worker threads per kind of work,
    each with its queue, and every job counted from the moment it is accepted until it has run,
    so that the module's code is never unloaded under a running worker.

    A burst of requests waits in its kind's queue instead of starting a thread (and a socket and
    files) each, so thousands of saves run a few at a time and every one still runs and replies.
    Each kind has workers of its own, so a long job of one kind (an update download, a pack's
    finishing copy, a save from a slow server) never holds up the others. Workers start when
    jobs arrive and end when their queue is empty: an idle module has no threads.

    When the last processor of the module goes away (a host removing the plug-in, or quitting),
    the stop flag of every accepted job is raised and the processor's destructor waits, bounded,
    for the pool to drain. Jobs still queued then run too, with their flag already raised: each
    ends at its first check, removing what it made and posting nothing (its editor is gone).
*/
namespace BackgroundWorkers
{
using StopFlag = ::StopFlag;

/** The kinds of work, each with its own workers and queue. */
enum class Kind
{
    takeSave,       // "save-audio": a fetch, a decode, a file
    takeExport,     // "export-audio": a fetch, a render, a file
    packFinish,     // a pack's finishing copy to its destination
    updateDownload, // the update's download
    desktop,        // waiting for a desktop program (the installer's opener), the install step
    desktopLaunch,  // a page's opening or revealing, held until its programs end (DesktopLauncher)
    other           // anything else (tests)
};

/** How many jobs of the kind run at once. Pure. */
int workersFor (Kind kind);

/** Queues job(stopFlag) for a worker of its kind. The flag turns true when the module is
    shutting down. Returns false, without running the job, when the module is already stopping
    or no worker of the kind runs and none could be started. Any thread. */
bool launch (Kind kind, std::function<void (const StopFlag&)> job);

/** launch (Kind::other, job). */
bool launch (std::function<void (const StopFlag&)> job);

/** Jobs accepted and not yet ended, queued or running; once none is left, the workers still on
    their way out. 0: nothing of the pool runs any more. Any thread. */
int running();

/** Each processor of the module calls these from its constructor and destructor (message thread).
    The destructor of the last one stops the workers and waits for them, at most `maxWaitMs`. */
void processorCreated();
void processorDestroyed (int maxWaitMs = 10000);

/** Raises the current stop flag and waits until no job is left and no worker runs, or
    `maxWaitMs` has passed; true when none runs any more. Used by processorDestroyed and by
    tests. Not on a worker. */
bool stopAllAndWait (int maxWaitMs);
} // namespace BackgroundWorkers
