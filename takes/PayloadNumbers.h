#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/** The integer a page's number stands for, or `outside` when there is none in Integer's range.
    The framework's conversions cast a double beyond the range (undefined behaviour) and cut a
    large int64 or text number down to its low bits (4294967312 reads as 16); here a fraction is
    cut towards zero and anything beyond the range gives `outside`. Text is read as a number,
    other values as 0, as the framework does. Pure; any thread. */
template <typename Integer>
Integer payloadInteger (const juce::var& value, Integer outside)
{
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    constexpr auto highest = std::numeric_limits<Integer>::max();

    if (value.isInt() || value.isInt64() || value.isBool())
    {
        const auto whole = (juce::int64) value;

        if constexpr (sizeof (Integer) < sizeof (juce::int64))
            if (whole < (juce::int64) lowest || whole > (juce::int64) highest)
                return outside;

        return (Integer) whole;
    }

    // Written so that NaN fails the test too. The bounds are exact in a double up to int64's.
    const auto number = (double) value;

    if (! (number > (double) lowest - 1.0 && number < (double) highest + 1.0))
        return outside;

    return (Integer) number;
}
