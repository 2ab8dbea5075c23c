// The process-wide memory budget of the request flows: claims that never fit fail at once,
// those that fit later wait for others to give memory back.
#include "flow/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (MemoryBudget, TheProcessBudgetIsAQuarterOfMemoryBetweenOneAndEightGiB)
{
    constexpr auto gib = juce::int64 (1) << 30;
    EXPECT_EQ (MemoryBudget::sizeForPhysicalMemory (2 * gib), gib);
    EXPECT_EQ (MemoryBudget::sizeForPhysicalMemory (8 * gib), 2 * gib);
    EXPECT_EQ (MemoryBudget::sizeForPhysicalMemory (24 * gib), 6 * gib);
    EXPECT_EQ (MemoryBudget::sizeForPhysicalMemory (256 * gib), 8 * gib);
    EXPECT_GE (MemoryBudget::process().total(), gib);
}

TEST (MemoryBudget, AClaimBeyondTheWholeBudgetFailsAtOnceAndOneThatFitsIsHeldUntilItGoes)
{
    MemoryBudget budget (1000);
    auto claim = budget.claim();

    const auto before = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (claim.resize (1001));
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u);
    EXPECT_FALSE (claim.resize (-1));
    EXPECT_EQ (budget.inUse(), 0);

    EXPECT_TRUE (claim.resize (600));
    EXPECT_TRUE (claim.resize (200)); // giving back never waits
    EXPECT_EQ (budget.inUse(), 200);

    {
        auto moved = std::move (claim);
        EXPECT_EQ (moved.size(), 200);
        EXPECT_EQ (budget.inUse(), 200);
    }

    EXPECT_EQ (budget.inUse(), 0);
    EXPECT_EQ (MemoryBudget::bytesOfSamples (juce::int64 (1) << 29), juce::int64 (1) << 31);
    EXPECT_EQ (MemoryBudget::bytesOfSamples (std::numeric_limits<juce::int64>::max()), -1);
}

TEST (MemoryBudget, AClaimThatFitsLaterWaitsForMemoryGivenBackAndAStopEndsTheWait)
{
    MemoryBudget budget (1000);
    auto first = budget.claim();
    ASSERT_TRUE (first.resize (800));

    std::atomic<int> result { -1 };
    std::thread waiter (
        [&]
        {
            auto second = budget.claim();
            result = second.resize (500) ? 1 : 0;
        });

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (result.load(), -1) << "the second claim did not wait";
    first.reset();
    waiter.join();
    EXPECT_EQ (result.load(), 1);

    // A wait ends at the flow's stop, and at its bound.
    ASSERT_TRUE (first.resize (800));
    auto stop = std::make_shared<std::atomic<bool>> (false);
    std::thread stopper (
        [stop]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            *stop = true;
        });
    auto third = budget.claim();
    EXPECT_FALSE (third.resize (500, StopFlag (stop)));
    stopper.join();
    EXPECT_FALSE (third.resize (500, {}, 100));
    EXPECT_EQ (budget.inUse(), 800);
}
} // namespace

namespace
{
// Flows that each hold part of the budget and wait for more would wait for ever: the first to
// see that only waiters hold memory gives up, so the other goes on. A flow waiting for a second
// buffer beside its own first one is such a waiter too.
TEST (MemoryBudget, FlowsThatWouldWaitForEachOtherForEverDoNot)
{
    MemoryBudget budget (1000);
    std::atomic<int> grown { 0 }, gaveUp { 0 };
    std::atomic<int> holding { 0 };

    const auto flow = [&]
    {
        auto claim = budget.claim();
        ASSERT_TRUE (claim.resize (400));
        ++holding;

        while (holding < 2)
            std::this_thread::yield();

        if (claim.resize (700, {}, 30000))
        {
            ++grown;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        else
        {
            ++gaveUp;
        }
    };

    const auto before = juce::Time::getMillisecondCounter();
    std::thread a (flow), b (flow);
    a.join();
    b.join();
    EXPECT_EQ (grown.load(), 1);
    EXPECT_EQ (gaveUp.load(), 1);
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 10000u) << "waited for the bound, not the deadlock";

    auto first = budget.claim();
    auto second = budget.claim();
    ASSERT_TRUE (first.resize (800));
    const auto alone = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (second.resize (500, {}, 30000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - alone, 10000u);
    EXPECT_EQ (budget.inUse(), 800);
}
} // namespace
