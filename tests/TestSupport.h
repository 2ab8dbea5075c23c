#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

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

        // A millisecond of the loop at a time, so that the condition is looked at often.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

/** Runs the message loop until everything posted to the message thread so far has run (the
    framework's queue is first in, first out: a message posted now runs after all of those). */
inline bool runPostedMessages (int timeoutMs = 10000)
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return runMessageLoopUntil ([&reached] { return reached->load(); }, timeoutMs);
}
} // namespace ruvo::test
