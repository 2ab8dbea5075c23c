// The one mechanism every flow's worker runs through: counted while it runs, stopped and waited
// for when the last processor goes.
#include "TestSupport.h"

#include "flow/BackgroundWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Polls about once a millisecond. The condition is tested before the clock, so one that already
// holds succeeds whatever the timeout, and false comes back only after a failed test past the
// deadline.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

/** A worker that runs until its stop flag turns true (or 10 s pass), as a fetch does. */
auto stoppableJob (std::shared_ptr<std::atomic<int>> ended)
{
    // The counter is captured as a shared pointer by value, so a job still running after its test
    // has returned writes to live memory.
    return [ended] (const BackgroundWorkers::StopFlag& stop)
    {
        // 10000 rounds of 1 ms give the limit of about 10 s. The flag is read once per round, so a
        // raised flag ends the job within about a millisecond.
        for (int i = 0; i < 10000 && ! stop.isRaised(); ++i)
            juce::Thread::sleep (1);

        // Counted on both ways out of the loop, so this tells how many jobs finished, not why they
        // finished.
        ++*ended;
    };
}

TEST (BackgroundWorkers, CountsWorkersWhileTheyRun)
{
    // The count covers the whole process, so jobs left over from an earlier test must drain first
    // or the exact 8 below would be off.
    ASSERT_TRUE (waitUntil ([] { return BackgroundWorkers::running() == 0; }));
    std::atomic<bool> release { false };

    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (BackgroundWorkers::launch (
            [&release] (const auto&)
            {
                while (! release)
                    juce::Thread::sleep (1);
            }));

    // Read without waiting: a job has to be counted by the time launch returns, even if its thread
    // has not begun the body yet.
    EXPECT_EQ (BackgroundWorkers::running(), 8);
    release = true;
    // The jobs hold a reference to the local release flag, so the test must see them all end
    // before it returns.
    EXPECT_TRUE (waitUntil ([] { return BackgroundWorkers::running() == 0; }));
}

TEST (BackgroundWorkers, TheLastProcessorToGoStopsTheWorkersAndWaitsForThem)
{
    auto ended = std::make_shared<std::atomic<int>> (0);

    BackgroundWorkers::processorCreated();
    BackgroundWorkers::processorCreated();

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (BackgroundWorkers::launch (stoppableJob (ended)));

    // One processor of two leaves: the workers go on.
    BackgroundWorkers::processorDestroyed();
    // The jobs look at their flag every millisecond, so 50 ms is ample for a flag raised too early
    // to show up as an ended job.
    juce::Thread::sleep (50);
    EXPECT_EQ (ended->load(), 0);
    EXPECT_EQ (BackgroundWorkers::running(), 4);

    const auto started = juce::Time::getMillisecondCounter();
    BackgroundWorkers::processorDestroyed();
    // There is no polling here on purpose: processorDestroyed itself must block until all four
    // jobs have ended and the count is back to zero.
    EXPECT_EQ (ended->load(), 4);
    EXPECT_EQ (BackgroundWorkers::running(), 0);
    // Left alone, the jobs would give up after about 10 s. Staying under 5 s shows that the raised
    // flag ended them, not their own limit.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    // A module loaded again later starts workers with a fresh flag.
    BackgroundWorkers::processorCreated();
    // Starts at -1 so that a job that never ran can be told from one that saw a lowered flag (0)
    // or a raised one (1).
    auto flagSeen = std::make_shared<std::atomic<int>> (-1);
    ASSERT_TRUE (BackgroundWorkers::launch ([flagSeen] (const BackgroundWorkers::StopFlag& stop)
                                            { *flagSeen = stop.isRaised() ? 1 : 0; }));
    EXPECT_TRUE (waitUntil ([&] { return BackgroundWorkers::running() == 0; }));
    EXPECT_EQ (flagSeen->load(), 0);
    // Pairs with the processorCreated above, so the next test starts from no processors again.
    BackgroundWorkers::processorDestroyed();
}

TEST (BackgroundWorkers, AWorkerThatIgnoresItsFlagIsWaitedForOnlyUpToTheBound)
{
    std::atomic<bool> release { false };
    ASSERT_TRUE (BackgroundWorkers::launch (
        [&release] (const auto&)
        {
            // The stop flag is never read here, so only release can end this job.
            while (! release)
                juce::Thread::sleep (1);
        }));

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (BackgroundWorkers::stopAllAndWait (200));
    // 190 instead of the full 200 leaves room for the coarseness of the millisecond clock and
    // still proves that the call really waited.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 190u);

    release = true;
    // Release has to be set before this call. Waiting until the worker is gone also keeps its
    // reference to the local flag valid.
    EXPECT_TRUE (BackgroundWorkers::stopAllAndWait (5000));
}

TEST (BackgroundWorkers, LaunchesFromManyThreadsWhileStoppingNeverLoseCount)
{
    auto ended = std::make_shared<std::atomic<int>> (0);
    std::atomic<int> launched { 0 };
    std::vector<std::thread> launchers;

    for (int t = 0; t < 4; ++t)
        launchers.emplace_back (
            [&]
            {
                // Four threads with 25 tries each make up to 100 launches. A refused launch is
                // allowed and adds to neither counter.
                for (int i = 0; i < 25; ++i)
                    if (BackgroundWorkers::launch (stoppableJob (ended)))
                        ++launched;
            });

    juce::Thread::sleep (5);
    // The result is ignored because launchers may still be adding jobs while this stops them, and
    // that overlap is what the test is after.
    BackgroundWorkers::stopAllAndWait (10000);

    for (auto& thread : launchers)
        thread.join();

    // Only after the joins can no new job appear, so this second stop catches those launched after
    // the first and its result can be relied on.
    EXPECT_TRUE (BackgroundWorkers::stopAllAndWait (10000));
    EXPECT_EQ (BackgroundWorkers::running(), 0);
    // Each accepted job must have reached its end exactly once, so the two totals agree however
    // the race went.
    EXPECT_EQ (ended->load(), launched.load());
}
} // namespace

namespace
{
using BackgroundWorkers::Kind;

/** Holds every job it runs until released, and notes how many ran at once at most. */
struct HeldJobs
{
    std::atomic<bool> release { false };
    std::atomic<int> now { 0 }, most { 0 }, ended { 0 }, sawRaised { 0 };

    // The job keeps a pointer to this object, so the object must outlive every job made from it.
    // The tests see the running count reach zero before it goes.
    auto job()
    {
        return [this] (const BackgroundWorkers::StopFlag& stop)
        {
            // Keeps the value this increment produced, since reading now again could give a number
            // another job has already changed.
            const auto running = ++now;

            // Raises most to running without a lock. A failed exchange reloads seen, so the loop
            // ends once this value is stored or another job has stored one at least as high: with
            // most at 2 and running at 3 it writes 3.
            for (auto seen = most.load(); running > seen && ! most.compare_exchange_weak (seen, running);)
            {
            }

            while (! release && ! stop.isRaised())
                juce::Thread::sleep (1);

            sawRaised += stop.isRaised() ? 1 : 0;
            --now;
            // Comes last, so whoever sees the full ended count also sees every job's share in
            // sawRaised and now.
            ++ended;
        };
    }
};

TEST (BackgroundWorkers, EachKindRunsAFewJobsAtOnceAndQueuesTheRestWithoutStarvingTheOthers)
{
    for (const auto kind : { Kind::takeSave, Kind::takeExport, Kind::packFinish, Kind::updateDownload, Kind::desktop })
    {
        SCOPED_TRACE ((int) kind);
        const auto size = BackgroundWorkers::workersFor (kind);
        EXPECT_GE (size, 1);
        EXPECT_LE (size, 4);

        HeldJobs held;
        constexpr int count = 50;

        // With at most 4 workers to a kind, at least 46 of the 50 jobs have to queue.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (BackgroundWorkers::launch (kind, held.job()));

        ASSERT_TRUE (waitUntil ([&] { return held.now == size; }));
        // Queued jobs count as running too, so the number is 50 and not the size of the pool.
        EXPECT_EQ (BackgroundWorkers::running(), count);

        // The kind is full; other kinds still run at once.
        std::atomic<int> others { 0 };

        for (const auto other :
             { Kind::takeSave, Kind::takeExport, Kind::packFinish, Kind::updateDownload, Kind::desktop, Kind::other })
        {
            // Six kinds are listed and the full one is skipped, which leaves the five quick jobs
            // awaited below.
            if (other != kind)
            {
                ASSERT_TRUE (BackgroundWorkers::launch (other, [&others] (const auto&) { ++others; }));
            }
        }

        EXPECT_TRUE (waitUntil ([&] { return others == 5; }));
        // No held job has finished yet, so the five quick ones cannot have run in places the held
        // ones gave up.
        EXPECT_EQ (held.ended.load(), 0);

        held.release = true;
        EXPECT_TRUE (waitUntil ([] { return BackgroundWorkers::running() == 0; }));
        EXPECT_EQ (held.ended.load(), count);
        // Equality checks both sides: the pool filled completely, and it never went over its size
        // while the queue drained.
        EXPECT_EQ (held.most.load(), size);
    }
}

// Jobs still queued when the last processor goes are not lost: they run with their flag raised
// (so they end at once, without posting), and the wait covers them.
TEST (BackgroundWorkers, QueuedJobsRunWithTheirFlagRaisedWhenTheModuleStops)
{
    HeldJobs held;
    constexpr int count = 200;

    BackgroundWorkers::processorCreated();

    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (BackgroundWorkers::launch (Kind::takeSave, held.job()));

    // Makes sure the stop meets both sorts of job, some in the middle of their loop and the rest
    // still queued.
    ASSERT_TRUE (waitUntil ([&] { return held.now == BackgroundWorkers::workersFor (Kind::takeSave); }));

    const auto started = juce::Time::getMillisecondCounter();
    // release is never set in this test, so the raised flag is the only thing that can end the
    // held jobs.
    BackgroundWorkers::processorDestroyed();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_EQ (BackgroundWorkers::running(), 0);
    EXPECT_EQ (held.ended.load(), count);
    // All 200 must have seen the flag raised, those already running as well as those taken from
    // the queue during the stop.
    EXPECT_EQ (held.sawRaised.load(), count);
}
} // namespace
