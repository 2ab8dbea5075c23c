#include "flow/BackgroundWorkers.h"

#include <condition_variable>
#include <mutex>

namespace BackgroundWorkers
{
namespace
{
struct Registry
{
    std::mutex lock;
    std::condition_variable allEnded;
    int workers = 0;
    int processors = 0;
    // A fresh flag per generation: workers left over from a stop keep seeing theirs raised while
    // a processor created afterwards starts new ones with a clear flag.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>> (false);
};

// Never destroyed: worker threads may still read it while static destructors run.
Registry& registry()
{
    static auto* instance = new Registry();
    return *instance;
}

/** Held by the job's lambda: it is released when the framework drops the lambda at the end of
    the thread's run, after the job and everything it captured are gone. */
struct RunningToken
{
    RunningToken() = default;
    RunningToken (const RunningToken&) = delete;
    RunningToken& operator= (const RunningToken&) = delete;

    ~RunningToken()
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);

        if (--r.workers == 0)
            r.allEnded.notify_all();
    }
};
} // namespace

bool launch (std::function<void (const StopFlag&)> job)
{
    auto& r = registry();
    StopFlag flag;

    {
        const std::lock_guard<std::mutex> guard (r.lock);

        if (r.stop->load())
            return false;

        flag = r.stop;
        ++r.workers;
    }

    auto token = std::make_shared<RunningToken>();

    // The framework's launch still holds the new thread's own lock when it returns from starting
    // it, and a thread that ends at once deletes itself (and that lock) under it. So the job
    // waits until the launch has returned.
    auto launched = std::make_shared<juce::WaitableEvent> (true);

    // On failure the lambda, and with it the token, is destroyed here and the count drops again.
    const auto started = juce::Thread::launch (
        [token, flag, launched, work = std::move (job)]() mutable
        {
            launched->wait (-1);
            work (flag);
            work = nullptr;
        });

    launched->signal();
    return started;
}

int running()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    return r.workers;
}

bool stopAllAndWait (int maxWaitMs)
{
    auto& r = registry();
    std::unique_lock<std::mutex> guard (r.lock);

    r.stop->store (true);
    const auto hadWorkers = r.workers > 0;
    const auto ended =
        r.allEnded.wait_for (guard, std::chrono::milliseconds (maxWaitMs), [&r] { return r.workers == 0; });
    r.stop = std::make_shared<std::atomic<bool>> (false);
    guard.unlock();

    // The last token is released inside the framework's thread function; give those threads a
    // moment to return from it before the caller may unload the code they run.
    if (ended && hadWorkers)
        juce::Thread::sleep (20);

    return ended;
}

void processorCreated()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    ++r.processors;
}

void processorDestroyed (int maxWaitMs)
{
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);

        if (--r.processors > 0)
            return;
    }

    stopAllAndWait (maxWaitMs);
}
} // namespace BackgroundWorkers
