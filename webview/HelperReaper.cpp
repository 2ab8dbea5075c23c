#include "webview/HelperReaper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace ruvo::HelperReaper
{
namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto termWait = milliseconds (1000);
constexpr auto killWait = milliseconds (1000);
constexpr auto pollInterval = milliseconds (10);

struct Helper
{
    enum class Stage
    {
        closed,     // commands closed, waiting for it to quit
        terminated, // SIGTERM sent
        killed      // SIGKILL sent; given up on after killWait
    };

    pid_t processId;
    Stage stage;
    Clock::time_point deadline;
};

/** One thread for all helpers, started when there is work and ending when there is none, so
    that an idle plug-in keeps no thread of ours.
*/
class Reaper
{
public:
    ~Reaper() { finish(); }

    void add (pid_t processId, int graceMs)
    {
        const std::lock_guard<std::mutex> joinLock (joining);
        std::unique_lock<std::mutex> lock (mutex);
        helpers.push_back ({ processId, Helper::Stage::closed, Clock::now() + milliseconds (std::max (0, graceMs)) });

        if (threadRunning)
        {
            wakeUp.notify_all();
            return;
        }

        // A thread that ran out of work has ended or is about to: joining it is quick.
        lock.unlock();

        if (thread.joinable())
            thread.join();

        lock.lock();

        try
        {
            thread = std::thread ([this] { run(); });
            threadRunning = true;
        }
        catch (const std::system_error&)
        {
            // No thread to be had: end the helper for certain at once, which reaps in moments.
            helpers.pop_back();
            kill (processId, SIGKILL);
            waitpid (processId, nullptr, 0);
        }
    }

    int count()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) helpers.size();
    }

    /** Holds off add() while it runs, which is only at unload (or in a test). */
    bool finish()
    {
        const std::lock_guard<std::mutex> joinLock (joining);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto latest = Clock::now() + milliseconds (finishGraceMs);

            for (auto& helper : helpers)
                if (helper.stage == Helper::Stage::closed)
                    helper.deadline = std::min (helper.deadline, latest);

            finishing = true;
            wakeUp.notify_all();
        }

        if (thread.joinable())
            thread.join();

        const std::lock_guard<std::mutex> lock (mutex);
        finishing = false;
        return ! std::exchange (abandoned, false);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! helpers.empty())
        {
            const auto now = Clock::now();

            helpers.erase (
                std::remove_if (helpers.begin(), helpers.end(), [&] (Helper& helper) { return step (helper, now); }),
                helpers.end());

            if (! helpers.empty())
                wakeUp.wait_for (lock, pollInterval);
        }

        threadRunning = false;
    }

    /** Moves one helper on; true once it is reaped (or given up on). */
    bool step (Helper& helper, Clock::time_point now)
    {
        const auto result = waitpid (helper.processId, nullptr, WNOHANG);

        // Reaped, or not ours to reap any more (a host that reaps every child itself).
        if (result == helper.processId || (result < 0 && errno != EINTR))
            return true;

        if (now < helper.deadline)
            return false;

        switch (helper.stage)
        {
        case Helper::Stage::closed:
            kill (helper.processId, SIGTERM);
            helper.stage = Helper::Stage::terminated;
            helper.deadline = now + termWait;
            return false;

        case Helper::Stage::terminated:
            // Also ends a helper that was stopped (SIGSTOP), which SIGTERM cannot.
            kill (helper.processId, SIGKILL);
            helper.stage = Helper::Stage::killed;
            helper.deadline = now + killWait;
            return false;

        case Helper::Stage::killed:
            // Stuck in the kernel: only a finish would wait for it, and it must not wait for ever.
            if (! finishing)
            {
                helper.deadline = now + killWait;
                return false;
            }

            abandoned = true;
            return true;
        }

        return true;
    }

    std::mutex mutex, joining;
    std::condition_variable wakeUp;
    std::vector<Helper> helpers; // guarded by mutex
    bool threadRunning = false;  // guarded by mutex
    bool finishing = false;      // guarded by mutex
    bool abandoned = false;      // guarded by mutex
    std::thread thread;          // started and joined only under joining
};

Reaper& reaper()
{
    // Destroyed with the module's other statics, which joins the thread first.
    static Reaper instance;
    return instance;
}
} // namespace

void endAndReap (pid_t processId, int graceMs) { reaper().add (processId, graceMs); }

int pending() { return reaper().count(); }

bool finish() { return reaper().finish(); }
} // namespace ruvo::HelperReaper
