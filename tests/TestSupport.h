#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own step of its message loop. MessageManager::runDispatchLoopUntil exists
// only with JUCE_MODAL_LOOPS_PERMITTED, which the plug-in leaves off, so the tests drive the
// loop the way that function does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ruvo::test
{
/** Runs the message loop until the condition holds or the time-out passes; returns the condition. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}
} // namespace ruvo::test
