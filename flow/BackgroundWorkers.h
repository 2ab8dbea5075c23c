#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The one way request flows start long work: a new thread per job (Thread::launch), counted for
    as long as it runs, so that the module's code is never unloaded under a running worker.

    When the last processor of the module goes away (a host removing the plug-in, or quitting),
    every running worker is asked to stop through the stop flag it was given and the processor's
    destructor waits, bounded, for them to end. A worker checks its flag between steps (fetches
    take it as FetchOptions::stop) and removes its own temporary files when it stops early.
*/
namespace BackgroundWorkers
{
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

/** Runs job(stopFlag) on a new thread. The flag turns true when the module is shutting down.
    Returns false, without running the job, when no thread could be started or the module is
    already stopping. Any thread. */
bool launch (std::function<void (const StopFlag&)> job);

/** Workers started and not yet ended. Any thread. */
int running();

/** Each processor of the module calls these from its constructor and destructor (message thread).
    The destructor of the last one stops the workers and waits for them, at most `maxWaitMs`. */
void processorCreated();
void processorDestroyed (int maxWaitMs = 10000);

/** Raises the current stop flag and waits until no worker runs or `maxWaitMs` has passed; true
    when none runs any more. Used by processorDestroyed and by tests. Not on a worker. */
bool stopAllAndWait (int maxWaitMs);
} // namespace BackgroundWorkers
