// The one helper every request flow starts its worker through: the reply comes back through the
// services once, a job that stopped says nothing, and a job that cannot start is answered as
// failed at once.
#include "TestSupport.h"

#include "flow/FakeFlowServices.h"
#include "flow/FlowServices.h"

#include <gtest/gtest.h>

namespace
{
using ruvo::test::FakeFlowServices;

TEST (FlowServices, RunFlowRepliesOnceFromTheWorkerOrFailsAtOnce)
{
    struct Case
    {
        const char* name;
        bool workersStart;
        bool stops;
        std::vector<juce::String> sentAtOnce, sentInTheEnd;
    };

    const Case cases[] = {
        { "worker replies", true, false, {}, { "done" } },
        { "worker stopped", true, true, {}, {} },
        { "no worker", false, false, { "failed" }, { "failed" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeFlowServices fake;
        fake.workersStart = c.workersStart;
        std::atomic<bool> ranOnWorker { false };

        runFlow (fake.services(), BackgroundWorkers::Kind::other,
                 [&ranOnWorker, stops = c.stops] (const StopFlag&) -> std::optional<FlowReply>
                 {
                     ranOnWorker = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
                     return stops ? std::nullopt : std::optional (FlowReply { "done", {} });
                 },
                 { "failed", {} });

        const auto types = [&fake]
        {
            std::vector<juce::String> result;

            for (const auto& reply : fake.sent)
                result.push_back (reply.type);

            return result;
        };

        EXPECT_EQ (types(), c.sentAtOnce);
        ruvo::test::runMessageLoopUntil ([] { return BackgroundWorkers::running() == 0; }, 5000);
        ruvo::test::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_EQ (types(), c.sentInTheEnd);
        EXPECT_EQ (ranOnWorker.load(), c.workersStart);
    }
}
} // namespace
