#pragma once

#include <juce_core/juce_core.h>

#include "flow/StopFlag.h"

#include <vector>

/** Starting desktop programs without a shell and without keeping them as our children.

    A program gets its arguments as a vector, so no text is ever read as a command line. It
    runs in a new session, with /dev/null as its standard streams, default signal handling and
    none of our other file descriptors (a browser started from here must not hold the pipes of
    the web view or anything else open). It is not our child: an intermediate process that exits
    at once is reaped on the spot, so nothing is left to wait for and no zombie remains.

    POSIX only. Callable on any thread; returns without waiting for the program.
*/
namespace DetachedProcess
{
/** The executable file a program name resolves to: a name holding "/" as it is, any other
    through the absolute folders of PATH, in order. A non-existent File if none is found.
*/
juce::File findProgram (const juce::String& name);

/** Runs the commands one after another in a detached process, until one exits with status 0;
    the last runs in that process's place, and its outcome is not observed. The first item of
    each command is the program's name. Commands whose program is not found are left out.

    Returns false if no command's program was found or no process could be started; true says
    nothing about the programs' own outcome.
*/
bool startChain (const std::vector<juce::StringArray>& commands);

/** startChain with one command. */
bool start (const juce::StringArray& command);

enum class Outcome
{
    succeeded,   // the program exited with status 0
    failed,      // it was not found, could not start, or exited otherwise
    stillRunning // it had not exited when the wait ended
};

/** Starts one command detached, as start() does, and waits at most timeoutMs for it to exit,
    or until `stop` (checked every 100 ms) turns true. The program stays detached either way;
    only its exit status comes back, through a pipe. Blocks: worker threads only.
*/
Outcome startAndWait (const juce::StringArray& command, int timeoutMs, const StopFlag& stop = {});

/** startChain, then waits at most timeoutMs until the whole chain has ended (every command of
    it run or one succeeded), or until `stop` (checked every 100 ms) turns true. Here the last
    command runs as a child of the detached runner too, so that its end can be seen. Returns
    whether the chain started, as startChain does. Blocks: worker threads only.
*/
bool startChainAndWait (const std::vector<juce::StringArray>& commands, int timeoutMs, const StopFlag& stop = {});
} // namespace DetachedProcess
