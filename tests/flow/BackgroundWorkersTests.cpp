// The one mechanism every flow's worker runs through: counted while it runs, stopped and waited
// for when the last processor goes.
#include "TestSupport.h"

#include "flow/BackgroundWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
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
    return [ended] (const BackgroundWorkers::StopFlag& stop)
    {
        for (int i = 0; i < 10000 && ! stop->load(); ++i)
            juce::Thread::sleep (1);

        ++*ended;
    };
}

TEST (BackgroundWorkers, CountsWorkersWhileTheyRun)
{
    ASSERT_TRUE (waitUntil ([] { return BackgroundWorkers::running() == 0; }));
    std::atomic<bool> release { false };

    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (BackgroundWorkers::launch (
            [&release] (const auto&)
            {
                while (! release)
                    juce::Thread::sleep (1);
            }));

    EXPECT_EQ (BackgroundWorkers::running(), 8);
    release = true;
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
    juce::Thread::sleep (50);
    EXPECT_EQ (ended->load(), 0);
    EXPECT_EQ (BackgroundWorkers::running(), 4);

    const auto started = juce::Time::getMillisecondCounter();
    BackgroundWorkers::processorDestroyed();
    EXPECT_EQ (ended->load(), 4);
    EXPECT_EQ (BackgroundWorkers::running(), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    // A module loaded again later starts workers with a fresh flag.
    BackgroundWorkers::processorCreated();
    auto flagSeen = std::make_shared<std::atomic<int>> (-1);
    ASSERT_TRUE (BackgroundWorkers::launch ([flagSeen] (const BackgroundWorkers::StopFlag& stop)
                                            { *flagSeen = stop->load() ? 1 : 0; }));
    EXPECT_TRUE (waitUntil ([&] { return BackgroundWorkers::running() == 0; }));
    EXPECT_EQ (flagSeen->load(), 0);
    BackgroundWorkers::processorDestroyed();
}

TEST (BackgroundWorkers, AWorkerThatIgnoresItsFlagIsWaitedForOnlyUpToTheBound)
{
    std::atomic<bool> release { false };
    ASSERT_TRUE (BackgroundWorkers::launch (
        [&release] (const auto&)
        {
            while (! release)
                juce::Thread::sleep (1);
        }));

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (BackgroundWorkers::stopAllAndWait (200));
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 190u);

    release = true;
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
                for (int i = 0; i < 25; ++i)
                    if (BackgroundWorkers::launch (stoppableJob (ended)))
                        ++launched;
            });

    juce::Thread::sleep (5);
    BackgroundWorkers::stopAllAndWait (10000);

    for (auto& thread : launchers)
        thread.join();

    EXPECT_TRUE (BackgroundWorkers::stopAllAndWait (10000));
    EXPECT_EQ (BackgroundWorkers::running(), 0);
    EXPECT_EQ (ended->load(), launched.load());
}
} // namespace
