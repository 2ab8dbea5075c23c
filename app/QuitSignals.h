#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns the system's requests to quit (SIGTERM at log-out or from `kill`, SIGINT from a
    terminal's Ctrl+C, SIGHUP when the terminal goes away) into one call of a function on the
    message thread.

    JUCE 7 on Linux has no such path of its own: SIGTERM ends the process without saving
    anything, and its SIGINT handler quits without asking the application.

    The signal handler only writes a byte to a pipe; the message loop reads it. At most one
    instance at a time. Construct and destroy on the message thread.
*/
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

private:
    std::function<void()> onQuitRequested;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
