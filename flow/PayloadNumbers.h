#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

/** A text's leading number as the framework reads it (white space and a sign first, anything
    after the number ignored, no number giving 0), but without its reader's overflow on a huge
    exponent ("1e3246666666"), which is undefined behaviour: out of range is infinity here. */
inline double leadingNumberOfText (const juce::String& text)
{
    std::string_view digits (text.toRawUTF8(), text.getNumBytesAsUTF8());

    while (! digits.empty() && (digits.front() == ' ' || (digits.front() >= '\t' && digits.front() <= '\r')))
        digits.remove_prefix (1);

    auto negative = false;

    if (! digits.empty() && (digits.front() == '+' || digits.front() == '-'))
    {
        negative = digits.front() == '-';
        digits.remove_prefix (1);
    }

    // A second sign is no number (from_chars would take "-" after "+").
    if (! digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        return 0.0;

    double number = 0.0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), number);

    if (error == std::errc::result_out_of_range)
        number = std::numeric_limits<double>::infinity();
    else if (error != std::errc() || end == digits.data())
        number = 0.0;

    return negative ? -number : number;
}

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
    const auto number = value.isString() ? leadingNumberOfText (value.toString()) : (double) value;

    if (! (number > (double) lowest - 1.0 && number < (double) highest + 1.0))
        return outside;

    return (Integer) number;
}

/** The decimal number a page's value stands for: text through leadingNumberOfText (so a huge
    exponent is infinity, for the caller's limits to clamp), other values as the framework
    converts them (an object or array gives 0), and `missing` for a missing (void) value. NaN
    comes through as NaN: callers write their limits so that it falls to one of them. Pure; any
    thread. */
inline double payloadNumber (const juce::var& value, double missing)
{
    if (value.isVoid() || value.isUndefined())
        return missing;

    return value.isString() ? leadingNumberOfText (value.toString()) : (double) value;
}

/** A field of an object read as payloadNumber; a value that is no object has no fields. */
inline double payloadNumberField (const juce::var& object, const juce::Identifier& key, double missing)
{
    const auto* fields = object.getDynamicObject();
    return fields != nullptr && fields->hasProperty (key) ? payloadNumber (fields->getProperty (key), missing)
                                                          : missing;
}

/** A page's value read as a flag, with the framework's meaning (a text is true when its leading
    whole number is not zero or it is "true" or "yes", any other value as the framework converts
    it: a number when not zero, an object when present) but without its text-to-int reader, C's
    atoi, whose result beyond int's range is undefined (glibc cuts it to the low bits, so
    "4294967296" read as false). Pure; any thread. */
inline bool payloadFlag (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString();
    std::string_view digits (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // As atoi reads it: C white space, then one sign.
    while (! digits.empty() && (digits.front() == ' ' || (digits.front() >= '\t' && digits.front() <= '\r')))
        digits.remove_prefix (1);

    if (! digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix (1);

    for (; ! digits.empty() && digits.front() >= '0' && digits.front() <= '9'; digits.remove_prefix (1))
        if (digits.front() != '0')
            return true;

    const auto word = text.trim();
    return word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes");
}
