#include "flow/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace DetachedProcess
{
namespace
{
/** A command with everything the forked processes need already allocated: after fork() in a
    process with other threads only async-signal-safe calls are allowed, so no allocation.
*/
struct PreparedCommand
{
    std::string program;
    std::vector<std::string> args;
    std::vector<char*> argv;
};

bool isExecutableFile (const juce::File& file)
{
    return file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

int highestDescriptorLimit()
{
    rlimit limit {};

    if (getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 1048576)
        return (int) limit.rlim_cur;

    return 1048576;
}

// Everything below runs in forked processes: async-signal-safe calls only.

void closeDescriptorsFrom (int first, int limit)
{
    if (close_range ((unsigned int) first, ~0u, 0) == 0)
        return;

    for (int fd = first; fd < limit; ++fd)
        close (fd);
}

void resetSignals()
{
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);

    // Handlers are reset by exec anyway, but ignored signals (a host may ignore SIGPIPE or
    // SIGCHLD) would be inherited by the program.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;

    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction (sig, &defaultAction, nullptr);
}

[[noreturn]] void execute (const PreparedCommand& command)
{
    execve (command.program.c_str(), command.argv.data(), environ);
    _exit (127);
}

bool runsSuccessfully (const PreparedCommand& command)
{
    const auto pid = fork();

    if (pid == 0)
        execute (command);

    if (pid < 0)
        return false;

    int status = 0;

    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** Where the runner reports the command's outcome: the descriptor it keeps as 3. */
constexpr int reportDescriptor = 3;

/** What the runner does with the report descriptor. */
enum class Report
{
    none,       // no descriptor: the last command runs in the runner's place
    outcome,    // one byte, '0' when the first command succeeded
    untilTheEnd // nothing written: the runner holds it until the chain has ended
};

[[noreturn]] void runDetached (const std::vector<PreparedCommand>& commands, int devNull, int descriptorLimit,
                               int reportFd, Report report)
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (devNull == fd)
            fcntl (fd, F_SETFD, 0);
        else
            dup2 (devNull, fd);
    }

    // The report pipe stays open in the runner alone: close-on-exec keeps it from the programs.
    if (reportFd >= 0)
    {
        if (reportFd != reportDescriptor)
            dup2 (reportFd, reportDescriptor);

        fcntl (reportDescriptor, F_SETFD, FD_CLOEXEC);
    }

    closeDescriptorsFrom (reportFd >= 0 ? reportDescriptor + 1 : 3, descriptorLimit);
    resetSignals();
    setsid();

    // This process exits at once and is reaped by our caller; the runner below is adopted by
    // init (or the session's subreaper), which reaps it and the programs.
    const auto runner = fork();

    if (runner != 0)
        _exit (runner < 0 ? 1 : 0);

    if (report == Report::outcome)
    {
        const char outcome = runsSuccessfully (commands.front()) ? '0' : '1';
        const auto written = write (reportDescriptor, &outcome, 1);
        _exit (written == 1 ? 0 : 1);
    }

    // Held until the chain ends, the descriptor closes with this process.
    const auto lastRunsHere = report == Report::none;

    for (size_t i = 0; i + (lastRunsHere ? 1 : 0) < commands.size(); ++i)
        if (runsSuccessfully (commands[i]))
            _exit (0);

    if (! lastRunsHere)
        _exit (1);

    execute (commands.back());
}

bool isChildReapedAutomatically()
{
    struct sigaction current
    {
    };
    sigaction (SIGCHLD, nullptr, &current);
    return current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT) != 0;
}
} // namespace

juce::File findProgram (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    if (name.containsChar ('/'))
    {
        if (! juce::File::isAbsolutePath (name))
            return {};

        const juce::File program (name);
        return isExecutableFile (program) ? program : juce::File();
    }

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
    {
        // An empty or relative entry would mean the working folder: never searched.
        if (! folder.startsWithChar ('/'))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        if (isExecutableFile (candidate))
            return candidate;
    }

    return {};
}

namespace
{
bool startPrepared (const std::vector<juce::StringArray>& commands, int reportFd, Report report)
{
    std::vector<PreparedCommand> prepared;

    for (const auto& command : commands)
    {
        if (command.isEmpty())
            continue;

        const auto program = findProgram (command[0]);

        if (program == juce::File())
            continue;

        auto& entry = prepared.emplace_back();
        entry.program = program.getFullPathName().toStdString();

        for (const auto& arg : command)
            entry.args.push_back (arg.toStdString());
    }

    if (prepared.empty())
        return false;

    // Pointers into the strings are taken only now that no vector moves any more.
    for (auto& entry : prepared)
    {
        for (auto& arg : entry.args)
            entry.argv.push_back (arg.data());

        entry.argv.push_back (nullptr);
    }

    const auto devNull = open ("/dev/null", O_RDWR | O_CLOEXEC);

    if (devNull < 0)
        return false;

    const auto descriptorLimit = highestDescriptorLimit();
    const auto reapedAutomatically = isChildReapedAutomatically();
    const auto pid = fork();

    if (pid == 0)
        runDetached (prepared, devNull, descriptorLimit, reportFd, report);

    close (devNull);

    if (pid < 0)
        return false;

    // The intermediate process exits right after its own fork, so this wait is short. Where
    // the host has SIGCHLD ignored, the system reaps it and waiting would only block.
    if (! reapedAutomatically)
        while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }

    return true;
}
} // namespace

bool startChain (const std::vector<juce::StringArray>& commands) { return startPrepared (commands, -1, Report::none); }

bool start (const juce::StringArray& command) { return startChain ({ command }); }

Outcome startAndWait (const juce::StringArray& command, int timeoutMs, const StopFlag& stop)
{
    int report[2] = { -1, -1 };

    if (pipe2 (report, O_CLOEXEC) != 0)
        return Outcome::failed;

    const auto started = startPrepared ({ command }, report[1], Report::outcome);
    close (report[1]);

    auto outcome = Outcome::failed;

    if (started)
    {
        pollfd reader { report[0], POLLIN, 0 };
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
        int ready = 0;

        for (;;)
        {
            const auto left = juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter()));
            ready = poll (&reader, 1, juce::jmin (left, 100));

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready != 0 || left <= 100 || stop.isRaised())
                break;
        }

        char byte = 0;

        if (ready == 0)
            outcome = Outcome::stillRunning;
        else if (ready > 0 && read (report[0], &byte, 1) == 1 && byte == '0')
            outcome = Outcome::succeeded;
    }

    close (report[0]);
    return outcome;
}

bool startChainAndWait (const std::vector<juce::StringArray>& commands, int timeoutMs, const StopFlag& stop)
{
    int report[2] = { -1, -1 };

    if (pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto started = startPrepared (commands, report[1], Report::untilTheEnd);
    close (report[1]);

    if (started)
    {
        // The runner writes nothing: the pipe reads as ended when the runner has exited.
        pollfd reader { report[0], POLLIN, 0 };
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

        for (;;)
        {
            const auto left = juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter()));
            const auto ready = poll (&reader, 1, juce::jmin (left, 100));

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready != 0 || left <= 100 || stop.isRaised())
                break;
        }
    }

    close (report[0]);
    return started;
}
} // namespace DetachedProcess
