/*
 * Carries quit signals out of signal context and onto the message thread through a non-blocking
 * pipe. The handler writes a byte, the JUCE event loop sees the read end become readable, and the
 * registered callback empties the pipe and calls the owner's function. The pipe ends and the
 * earlier signal actions are process-wide state, so set-up and tear-down run in opposite orders.
 */
#include "app/QuitSignals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::array<int, 3> quitSignals { SIGTERM, SIGINT, SIGHUP };

// The pipe's write end, for the signal handler; -1 while nothing listens. Set and cleared on
// the message thread.
volatile std::sig_atomic_t signalPipeWriteEnd = -1;
int signalPipeReadEnd = -1;
// Matched by index with quitSignals, for the destructor to put back.
std::array<struct sigaction, quitSignals.size()> previousActions {};

extern "C" void writeQuitRequest (int)
{
    // Only async-signal-safe calls here; errno belongs to the interrupted code.
    const auto savedErrno = errno;
    const char byte = 'q';

    if (const int fd = signalPipeWriteEnd; fd >= 0)
    {
        // A full pipe already holds a request, so a failed write loses nothing.
        const auto written = ::write (fd, &byte, 1);
        juce::ignoreUnused (written);
    }

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuit)
    : onQuitRequested (std::move (onQuit))
{
    jassert (signalPipeReadEnd < 0);

    int fds[2];

    // On failure the read end stays -1, no handler is installed, and the destructor has nothing to
    // undo.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipeReadEnd = fds[0];
    signalPipeWriteEnd = fds[1];

    juce::LinuxEventLoop::registerFdCallback (signalPipeReadEnd,
                                              [this] (int fd)
                                              {
                                                  char bytes[16];
                                                  // Empties the pipe, so signals that arrived together
                                                  // make one call; O_NONBLOCK makes the last read fail
                                                  // instead of waiting.
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  onQuitRequested();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = writeQuitRequest;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // Installed last, once the pipe and its reader are ready for a signal.
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction (quitSignals[i], &action, &previousActions[i]);
}

QuitSignals::~QuitSignals()
{
    if (signalPipeReadEnd < 0)
        return;

    // The earlier actions return first, so later signals no longer start this handler while the
    // pipe is taken down.
    for (size_t i = 0; i < quitSignals.size(); ++i)
        sigaction (quitSignals[i], &previousActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (signalPipeReadEnd);

    const int writeEnd = signalPipeWriteEnd;
    // Cleared before closing, so the handler never sees a descriptor number that is closed or
    // reused.
    signalPipeWriteEnd = -1;
    ::close (writeEnd);
    ::close (signalPipeReadEnd);
    signalPipeReadEnd = -1;
}
