#include "flow/BackgroundWorkers.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace BackgroundWorkers
{
namespace
{
constexpr auto kindCount = (size_t) Kind::other + 1;

struct Job
{
    juce::uint64 serial = 0;
    StopFlag stop;
    std::function<void (const StopFlag&)> work;
};

struct Lane
{
    std::deque<Job> queue;
    int workers = 0; // threads of this lane started and not yet past their last look at the queue
};

struct Registry
{
    std::mutex lock;
    std::condition_variable allEnded;
    std::array<Lane, kindCount> lanes;
    int jobs = 0;    // accepted and not yet ended
    int threads = 0; // started and not yet returned from their run
    int processors = 0;
    juce::uint64 nextSerial = 1;
    // A fresh flag per generation: jobs left over from a stop keep seeing theirs raised while
    // a processor created afterwards starts new ones with a clear flag.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>> (false);

    bool drained() const { return jobs == 0 && threads == 0; }
};

// Never destroyed: worker threads may still read it while static destructors run.
Registry& registry()
{
    static auto* instance = new Registry();
    return *instance;
}

/** Held by a worker thread's lambda: it is released when the framework drops the lambda at the
    end of the thread's run, after the last job and everything it captured are gone. */
struct ThreadToken
{
    ThreadToken() = default;
    ThreadToken (const ThreadToken&) = delete;
    ThreadToken& operator= (const ThreadToken&) = delete;

    ~ThreadToken()
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);

        if (--r.threads == 0 && r.drained())
            r.allEnded.notify_all();
    }
};

/** A worker's life: jobs of its lane, oldest first, until the queue is empty. */
void serve (Lane& lane)
{
    auto& r = registry();

    for (;;)
    {
        Job job;

        {
            const std::lock_guard<std::mutex> guard (r.lock);

            if (lane.queue.empty())
            {
                --lane.workers;
                return;
            }

            job = std::move (lane.queue.front());
            lane.queue.pop_front();
        }

        job.work (job.stop);
        // What the job captured goes before it counts as ended.
        job.work = nullptr;

        const std::lock_guard<std::mutex> guard (r.lock);

        if (--r.jobs == 0 && r.drained())
            r.allEnded.notify_all();
    }
}

bool startWorker (Lane& lane)
{
    auto token = std::make_shared<ThreadToken>();

    // The framework's launch still holds the new thread's own lock when it returns from starting
    // it, and a thread that ends at once deletes itself (and that lock) under it. So the worker
    // waits until the launch has returned.
    auto launched = std::make_shared<juce::WaitableEvent> (true);

    // On failure the lambda, and with it the token, is destroyed here and the count drops again.
    const auto started = juce::Thread::launch (
        [token, launched, &lane]
        {
            launched->wait (-1);
            serve (lane);
        });

    launched->signal();
    return started;
}
} // namespace

int workersFor (Kind kind)
{
    // Few enough that a burst of requests holds a handful of sockets, files and buffers at once,
    // enough that one slow server does not hold up the next request of its kind.
    switch (kind)
    {
    case Kind::takeSave:
        return 4;
    case Kind::takeExport:
        return 2;
    case Kind::packFinish:
        return 2;
    case Kind::updateDownload:
        return 2;
    case Kind::desktop:
        return 2;
    case Kind::desktopLaunch:
        return 4;
    case Kind::other:
        return 4;
    }

    return 1;
}

bool launch (Kind kind, std::function<void (const StopFlag&)> job)
{
    auto& r = registry();
    auto& lane = r.lanes[(size_t) kind];
    juce::uint64 serial = 0;
    auto startsWorker = false;

    {
        const std::lock_guard<std::mutex> guard (r.lock);

        if (r.stop->load())
            return false;

        serial = r.nextSerial++;
        lane.queue.push_back ({ serial, StopFlag (r.stop), std::move (job) });
        ++r.jobs;

        if (lane.workers < workersFor (kind))
        {
            startsWorker = true;
            ++lane.workers;
            ++r.threads;
        }
    }

    if (! startsWorker || startWorker (lane))
        return true;

    std::function<void (const StopFlag&)> refused;

    {
        const std::lock_guard<std::mutex> guard (r.lock);

        // The thread that failed to start is counted out by its token already; its lane place
        // is given back here.
        --lane.workers;

        // Other workers of the lane will still run the job; with none left, it is refused.
        if (lane.workers > 0)
            return true;

        for (auto it = lane.queue.begin(); it != lane.queue.end(); ++it)
        {
            if (it->serial == serial)
            {
                refused = std::move (it->work);
                lane.queue.erase (it);
                --r.jobs;
                break;
            }
        }

        if (r.drained())
            r.allEnded.notify_all();
    }

    return false;
}

bool launch (std::function<void (const StopFlag&)> job) { return launch (Kind::other, std::move (job)); }

int running()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    return std::max (r.jobs, r.threads);
}

bool stopAllAndWait (int maxWaitMs)
{
    auto& r = registry();
    std::unique_lock<std::mutex> guard (r.lock);

    r.stop->store (true);
    const auto hadThreads = r.threads > 0;
    const auto ended = r.allEnded.wait_for (guard, std::chrono::milliseconds (maxWaitMs), [&r] { return r.drained(); });
    r.stop = std::make_shared<std::atomic<bool>> (false);
    guard.unlock();

    // The last token is released inside the framework's thread function; give those threads a
    // moment to return from it before the caller may unload the code they run.
    if (ended && hadThreads)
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
