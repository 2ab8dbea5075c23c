#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <initializer_list>
#include <utility>

namespace juce
{
// The framework's own step of its message loop. MessageManager::runDispatchLoopUntil exists
// only with JUCE_MODAL_LOOPS_PERMITTED, which the plug-in leaves off, so the tests drive the
// loop the way that function does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ruvo::test
{
/** A JSON object with these properties, in this order, as the page would send it. */
inline juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object);
}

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
