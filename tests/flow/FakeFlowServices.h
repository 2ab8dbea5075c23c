#pragma once

#include "flow/FlowServices.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace ruvo::test
{
/** The flow services a test hands to a flow in place of the editor's: what is sent to the page
    and what is launched on the desktop are recorded, the clock is the test's, posted steps run
    on the message loop until this object goes, and workers are the product's (or held until the
    test lets them run). Message thread, except where FlowServices says otherwise.
*/
class FakeFlowServices
{
public:
    FakeFlowServices() = default;
    ~FakeFlowServices() { *alive = false; }

    FakeFlowServices (const FakeFlowServices&) = delete;
    FakeFlowServices& operator= (const FakeFlowServices&) = delete;

    FlowServices services()
    {
        FlowServices s;
        s.send = [this, flag = alive] (const FlowReply& reply)
        {
            if (*flag)
                sent.push_back (reply);
        };

        s.post = [flag = alive] (std::function<void()> step)
        {
            juce::MessageManager::callAsync (
                [flag, step = std::move (step)]
                {
                    if (*flag)
                        step();
                });
        };

        s.startWorker = [this, flag = alive] (BackgroundWorkers::Kind kind, std::function<void (const StopFlag&)> job)
        {
            if (! *flag || ! workersStart)
                return false;

            if (holdWorkers)
            {
                held.emplace_back (kind, std::move (job));
                return true;
            }

            return BackgroundWorkers::launch (kind, std::move (job));
        };

        s.launch = [this, flag = alive] (DesktopAction action, const juce::String& target)
        {
            if (*flag)
                launched.emplace_back (action, target);

            return true;
        };

        s.now = [this, flag = alive] { return *flag ? clock : 0u; };
        return s;
    }

    /** Hands the held jobs to the product's workers; false if one could not start. */
    bool releaseHeldWorkers()
    {
        while (! held.empty())
        {
            auto [kind, job] = std::move (held.front());
            held.pop_front();

            if (! BackgroundWorkers::launch (kind, std::move (job)))
                return false;
        }

        return true;
    }

    std::vector<FlowReply> sent;
    std::vector<std::pair<DesktopAction, juce::String>> launched;
    juce::uint32 clock = 1000;
    bool workersStart = true;
    bool holdWorkers = false;
    std::deque<std::pair<BackgroundWorkers::Kind, std::function<void (const StopFlag&)>>> held;

private:
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ruvo::test
