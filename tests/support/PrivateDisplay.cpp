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
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        // Everything the child needs is prepared before fork: after it only exec may run.
        const auto fdText = std::to_string (fds[1]);
        const char* argv[] = { "Xvfb",         "-displayfd", fdText.c_str(), "-screen", "0",
                               "1920x1080x24", "-nolisten",  "tcp",          nullptr };

        pid = ::fork();

        if (pid == 0)
        {
            ::fcntl (fds[1], F_SETFD, 0);
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execvp (argv[0], const_cast<char* const*> (argv));
            ::_exit (127);
        }

        ::close (fds[1]);

        if (pid > 0)
            display = readDisplayNumber (fds[0]);

        ::close (fds[0]);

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

        for (int i = 0; i < 100 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (50);

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, WNOHANG);
    }

    juce::String display;

private:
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
