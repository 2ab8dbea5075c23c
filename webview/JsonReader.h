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
    parser. It is also what page text must go through, because it is bounded and exact where
    the framework's parser is not: nesting deeper than 512 levels is refused rather than
    recursed into, nothing but white space may follow the value, numbers are correctly rounded
    (as strtod reads them, whatever the locale), and escaped surrogate pairs decode to their
    character (lone ones become U+FFFD).

    Returns nothing for text that is not JSON. Pure: callable on any thread.
*/
std::optional<juce::var> readJson (std::string_view utf8);

/** A string's UTF-8 bytes as the framework stores them, without a copy. Its own
    getNumBytesAsUTF8 decodes every character to count them, a cost on megabyte messages. */
inline std::string_view utf8View (const juce::String& text)
{
    return { text.toRawUTF8(), text.getCharPointer().sizeInBytes() - 1 };
}
} // namespace ruvo
