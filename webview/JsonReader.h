#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace ruvo
{
/** Decodes JSON text (UTF-8) into the framework's values, as juce::JSON::parse does: objects
    become DynamicObjects with their keys in order, integers int (or int64 when they do not fit),
    other numbers double, null a void var.

    It exists because page messages can be megabytes long: long strings are copied in runs
    rather than character by character, which is several times faster than the framework's
    parser. It is also stricter (nothing but white space may follow the value) and decodes
    escaped surrogate pairs to their character (lone ones become U+FFFD).

    Returns nothing for text that is not JSON. Pure: callable on any thread.
*/
std::optional<juce::var> readJson (std::string_view utf8);
} // namespace ruvo
