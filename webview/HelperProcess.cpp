#include "webview/HelperProcess.h"

#include "webview/HelperReaper.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace ruvo
{
namespace
{
struct Pipe
{
    int readEnd = -1, writeEnd = -1;

    bool open()
    {
        int fds[2];

        if (pipe2 (fds, O_CLOEXEC) != 0)
            return false;

        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }

    /** A connected stream socket pair in place of a pipe: readEnd for the helper, writeEnd ours. */
    bool openSocket()
    {
        int fds[2];

        if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;

        // Fewer wake-ups for large messages, as with the events pipe; the default also works.
        const int bufferSize = 1 << 20;
        setsockopt (fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof (bufferSize));
        readEnd = fds[1];
        writeEnd = fds[0];
        return true;
    }

    void close()
    {
        for (auto* fd : { &readEnd, &writeEnd })
            if (*fd >= 0)
                ::close (std::exchange (*fd, -1));
    }
};

/** The environment of the helper: ours, with GDK held to X11, which the editor's window is. */
std::vector<std::string> helperEnvironment()
{
    std::vector<std::string> variables;

    for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp (*entry, "GDK_BACKEND=", 12) != 0)
            variables.emplace_back (*entry);

    variables.emplace_back ("GDK_BACKEND=x11");
    return variables;
}

std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;

    for (auto& text : texts)
        pointers.push_back (text.data());

    pointers.push_back (nullptr);
    return pointers;
}

void setNonBlocking (int fd) { fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK); }
} // namespace

std::unique_ptr<HelperProcess> HelperProcess::start (const juce::File& executable, const juce::StringArray& arguments,
                                                     FrameCallback onFrame, EndCallback onEnd)
{
    // The helper ends with the thread that started it (PR_SET_PDEATHSIG): the message thread.
    JUCE_ASSERT_MESSAGE_THREAD

    if (! executable.existsAsFile())
        return {};

    // Commands go through a socket, so that writing to a helper that died returns EPIPE
    // (MSG_NOSIGNAL) instead of raising SIGPIPE, which would end a host that keeps its default.
    Pipe commands, events;

    if (! commands.openSocket() || ! events.open())
    {
        commands.close();
        events.close();
        return {};
    }

    // Large page messages cross in fewer wake-ups with a bigger pipe; the default also works.
    fcntl (events.writeEnd, F_SETPIPE_SZ, 1 << 20);

    // A host may block or ignore signals on its threads; the helper starts from defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals, defaultSignals;
    sigemptyset (&noSignals);
    sigemptyset (&defaultSignals);

    for (auto signalNumber : { SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD })
        sigaddset (&defaultSignals, signalNumber);

    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentTexts { executable.getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());

    auto environmentTexts = helperEnvironment();
    auto argv = pointersTo (argumentTexts);
    auto envp = pointersTo (environmentTexts);

    // The helper's pipe ends go to 3 and 4, which our own ends might occupy: move them away first.
    const auto childCommands = fcntl (commands.readEnd, F_DUPFD_CLOEXEC, 10);
    const auto childEvents = fcntl (events.writeEnd, F_DUPFD_CLOEXEC, 10);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, childCommands, HelperProtocol::helperCommandFd);
    posix_spawn_file_actions_adddup2 (&actions, childEvents, HelperProtocol::helperEventFd);
    // Nothing else of the host's leaks into the helper, whether marked close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np (&actions, HelperProtocol::helperEventFd + 1);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (childCommands);
    ::close (childEvents);
    ::close (commands.readEnd);
    ::close (events.writeEnd);

    const auto wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    if (spawned != 0 || wakeFd < 0)
    {
        if (spawned == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        ::close (commands.writeEnd);
        ::close (events.readEnd);

        if (wakeFd >= 0)
            ::close (wakeFd);

        return {};
    }

    setNonBlocking (commands.writeEnd);
    setNonBlocking (events.readEnd);

    return std::unique_ptr<HelperProcess> (
        new HelperProcess (pid, commands.writeEnd, events.readEnd, wakeFd, std::move (onFrame), std::move (onEnd)));
}

HelperProcess::HelperProcess (pid_t pid, int commands, int events, int wake, FrameCallback frameCallback,
                              EndCallback endCallback)
    : processId (pid),
      commandFd (commands),
      eventFd (events),
      wakeFd (wake),
      onFrame (std::make_shared<const FrameCallback> (std::move (frameCallback))),
      onEnd (std::move (endCallback))
{
    ioThread = std::thread ([this] { run(); });
    eventsWatch = std::make_unique<DescriptorWatch> (eventFd, [this] { eventsReadable(); });
}

HelperProcess::~HelperProcess()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopReading();

    for (auto* scope = readingScopes; scope != nullptr; scope = scope->outer)
        scope->deleted = true;

    stopping = true;
    wake();
    ioThread.join();

    // End of file on its commands is the helper's cue to close its page and quit; waiting for
    // that, and making sure of it, is the reaper's, so that no caller waits for a helper.
    ::close (commandFd);
    ::close (eventFd);
    ::close (wakeFd);
    HelperReaper::endAndReap (processId);
}

void HelperProcess::send (std::uint32_t viewId, HelperProtocol::FrameType type, std::string body)
{
    std::string pieces[] = { HelperProtocol::encodeHeader (type, viewId, body.size()), std::move (body) };
    bool queued;
    {
        const std::lock_guard<std::mutex> lock (outgoingLock);

        if (holdingBack)
        {
            for (auto& piece : pieces)
                heldBack.push_back (std::move (piece));

            return;
        }

        queued = writeOrQueue (pieces, std::size (pieces));
    }

    if (queued)
        wake();
}

bool HelperProcess::writeOrQueue (std::string* pieces, std::size_t count)
{
    std::size_t first = 0;

    // With nothing queued, nothing is being written: the pieces go out from here at once, in one
    // write, without a wake-up of the I/O thread on the way (a reply's round trip is mostly such
    // hand-overs). What the socket does not take now is queued for the I/O thread.
    if (outgoing.empty())
    {
        constexpr std::size_t most = 64;
        iovec parts[most];
        const auto used = std::min (count, most);

        for (std::size_t i = 0; i < used; ++i)
            parts[i] = { pieces[i].data(), pieces[i].size() };

        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = used;
        const auto written = ::sendmsg (commandFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);

        for (auto left = written > 0 ? (std::size_t) written : 0; first < used; ++first)
        {
            if (left < pieces[first].size())
            {
                pieces[first].erase (0, left);
                break;
            }

            left -= pieces[first].size();
        }
    }

    for (auto i = first; i < count; ++i)
        outgoing.push_back (std::move (pieces[i]));

    return first < count;
}

void HelperProcess::holdBackSends()
{
    const std::lock_guard<std::mutex> lock (outgoingLock);
    holdingBack = true;
}

void HelperProcess::releaseHeldSends()
{
    bool queued;
    {
        const std::lock_guard<std::mutex> lock (outgoingLock);
        holdingBack = false;
        queued = writeOrQueue (heldBack.data(), heldBack.size());
        heldBack.clear();
    }

    if (queued)
        wake();
}

void HelperProcess::wake()
{
    const std::uint64_t one = 1;
    juce::ignoreUnused (::write (wakeFd, &one, sizeof (one)));
}

void HelperProcess::run()
{
    bool canWrite = true;

    while (! stopping)
    {
        if (eventsEnded)
        {
            // A helper that breaks the protocol cannot be trusted to quit when asked.
            if (incomingFailed)
                kill (processId, SIGKILL);
            else
                peekExitStatus();

            onEnd();
            return;
        }

        bool hasOutgoing;
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);
            hasOutgoing = ! outgoing.empty();
        }

        pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { commandFd, 0, 0 } };

        if (hasOutgoing && canWrite)
            fds[1].events = POLLOUT;

        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        if ((fds[0].revents & POLLIN) != 0)
        {
            std::uint64_t count;
            juce::ignoreUnused (::read (wakeFd, &count, sizeof (count)));
        }

        if ((fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
            canWrite = writePending();
    }
}

void HelperProcess::eventsReadable()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (eventsWatch == nullptr)
        return;

    // A frame's callback may delete us (and the callback with us): nothing of ours is touched
    // after that.
    ReadingScope scope { false, readingScopes };
    readingScopes = &scope;
    const auto callback = onFrame;
    const auto open = readAvailable (scope, *callback);

    if (scope.deleted)
        return;

    readingScopes = scope.outer;

    if (! open && eventsWatch != nullptr)
    {
        // The end is reported from the I/O thread, which may wait a moment for the exit status.
        incomingFailed = incoming.failed();
        stopReading();
        eventsEnded = true;
        wake();
    }
}

void HelperProcess::stopReading() { eventsWatch.reset(); }

void HelperProcess::peekExitStatus()
{
    // Its pipe closes a moment before it becomes a zombie; the status is looked at without
    // reaping it (the reaper does that), for a short while only.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        siginfo_t info {};

        if (waitid (P_PID, (id_t) processId, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return;

        if (info.si_pid == processId)
        {
            if (info.si_code == CLD_EXITED)
                exitStatus = info.si_status;

            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

bool HelperProcess::readAvailable (const ReadingScope& scope, const FrameCallback& callback)
{
    // Never more than a few reads at a time, so that a helper sending without pause cannot
    // keep the message thread from everything else; the event loop calls again.
    for (int reads = 0; reads < 64; ++reads)
    {
        // The rest of a large message goes straight into its own string.
        const auto space = incoming.bodySpace();
        const auto count = space.has_value() ? ::read (eventFd, space->data, space->size)
                                             : ::read (eventFd, readBuffer.data(), readBuffer.size());

        if (count > 0)
        {
            if (space.has_value())
                incoming.bodyFilled ((size_t) count);
            else
                incoming.append (readBuffer.data(), (size_t) count);

            while (auto frame = incoming.next())
            {
                // What a frame is answered with leaves in one write once it has been handled:
                // the helper wakes once for a reply's scripts, and runs them together.
                const auto holds = scope.outer == nullptr;

                if (holds)
                    holdBackSends();

                callback (std::move (*frame));

                if (scope.deleted)
                    return true;

                if (holds)
                    releaseHeldSends();

                incoming.recycle (std::move (frame->body));
            }

            if (incoming.failed())
                return false;

            // A short read has emptied the pipe: the event loop says when more comes, without
            // another read to find that out.
            if ((size_t) count < (space.has_value() ? space->size : readBuffer.size()))
                return true;

            continue;
        }

        if (count < 0 && errno == EINTR)
            continue;

        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    return true;
}

bool HelperProcess::writePending()
{
    for (;;)
    {
        const std::string* front;
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);

            if (outgoing.empty())
                return true;

            // Elements stay where they are while others are appended behind them.
            front = &outgoing.front();
        }

        const auto remaining = front->size() - outgoingOffset;
        const auto written =
            remaining == 0 ? 0 : ::send (commandFd, front->data() + outgoingOffset, remaining, MSG_NOSIGNAL);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;

            // The helper is gone; what it would have got is dropped, and reading finds the end.
            const std::lock_guard<std::mutex> lock (outgoingLock);
            outgoing.clear();
            outgoingOffset = 0;
            return false;
        }

        outgoingOffset += (size_t) written;

        if (outgoingOffset == front->size())
        {
            const std::lock_guard<std::mutex> lock (outgoingLock);
            outgoing.pop_front();
            outgoingOffset = 0;
        }
    }
}
} // namespace ruvo
