#include "support/PrivateDisplay.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ruvo::test
{
namespace
{
class XvfbProcess
{
public:
    XvfbProcess()
    {
        int fds[2], pidFds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        if (::pipe2 (pidFds, O_CLOEXEC) != 0)
        {
            ::close (fds[0]);
            ::close (fds[1]);
            return;
        }

        // Everything the children need is prepared before fork: after it only exec may run.
        const auto fdText = std::to_string (fds[1]);
        const char* argv[] = { "Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                               "1920x1080x24", "-nolisten",  "tcp",          nullptr };

        // The server is started by a short-lived child, so that it is not a child of the test
        // process: tests check that the code under test leaves no child of ours behind.
        const auto starter = ::fork();

        if (starter == 0)
        {
            const pid_t server = ::fork();

            if (server == 0)
            {
                ::fcntl (fds[1], F_SETFD, 0);
                const int devNull = ::open ("/dev/null", O_WRONLY);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
                ::execvp (argv[0], const_cast<char* const*> (argv));
                ::_exit (127);
            }

            ::_exit (::write (pidFds[1], &server, sizeof (server)) == (ssize_t) sizeof (server) ? 0 : 1);
        }

        ::close (fds[1]);
        ::close (pidFds[1]);

        if (starter > 0 && ::waitpid (starter, nullptr, 0) == starter &&
            ::read (pidFds[0], &pid, sizeof (pid)) == (ssize_t) sizeof (pid) && pid > 0)
            display = readDisplayNumber (fds[0]);

        ::close (fds[0]);
        ::close (pidFds[0]);

        if (display.isNotEmpty())
        {
            ::setenv ("DISPLAY", display.toRawUTF8(), 1);
            internWindowManagerAtoms();
        }
    }

    ~XvfbProcess()
    {
        if (atomKeeper != nullptr)
            ::XCloseDisplay (atomKeeper);

        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);

        for (int i = 0; i < 100 && isRunning (pid); ++i)
            juce::Thread::sleep (50);

        if (isRunning (pid))
            ::kill (pid, SIGKILL);
    }

    juce::String display;

private:
    /** Not ours to reap: a zombie waiting for its new parent has ended too. */
    static bool isRunning (pid_t process)
    {
        const auto stat = juce::File ("/proc/" + juce::String (process) + "/stat").loadFileAsString();
        return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (") ", false, false).startsWithChar ('Z');
    }

    static juce::String readDisplayNumber (int fd)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 15000;
        std::string number;

        while (number.empty() || number.back() != '\n')
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return {};

            pollfd entry { fd, POLLIN, 0 };

            if (::poll (&entry, 1, (int) (deadline - now)) <= 0)
                return {};

            char c = 0;

            if (::read (fd, &c, 1) != 1)
                return {};

            number += c;
        }

        return ":" + juce::String (number).trim();
    }

    /** A bare X server has none of the atoms a window manager brings, and JUCE refuses to
        create the ones of the window-manager protocols itself (without them its windows raise
        an X error, which ends a process that is not a JUCE application). A desktop always
        has them, so they are made here, on a connection kept open until the end: the server
        forgets its atoms whenever its last client leaves.
    */
    void internWindowManagerAtoms()
    {
        atomKeeper = ::XOpenDisplay (display.toRawUTF8());

        if (atomKeeper == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE",
                                  "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE" })
            ::XInternAtom (atomKeeper, name, False);

        ::XSync (atomKeeper, False);
    }

    pid_t pid = -1;
    ::Display* atomKeeper = nullptr;
};
} // namespace

bool usePrivateDisplay()
{
    static XvfbProcess xvfb;
    return xvfb.display.isNotEmpty();
}
} // namespace ruvo::test
