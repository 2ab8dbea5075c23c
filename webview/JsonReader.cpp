#include "webview/JsonReader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace ruvo
{
namespace
{
/** Recursive descent over the bytes; any syntax error ends the whole read. */
class Reader
{
public:
    explicit Reader (std::string_view textToRead)
        : text (textToRead)
    {
    }

    std::optional<juce::var> readDocument()
    {
        auto value = readValue (0);
        skipWhitespace();

        if (! value.has_value() || position != text.size())
            return {};

        return value;
    }

private:
    // Deeper nesting than any page sends; the limit keeps a hostile page off our stack.
    static constexpr int maxDepth = 512;

    std::optional<juce::var> readValue (int depth)
    {
        if (depth > maxDepth)
            return {};

        skipWhitespace();

        if (position >= text.size())
            return {};

        switch (text[position])
        {
        case '{':
            return readObject (depth);
        case '[':
            return readArray (depth);
        case '"':
            if (auto string = readString())
                return juce::var (*string);
            return {};
        case 't':
            return readWord ("true", juce::var (true));
        case 'f':
            return readWord ("false", juce::var (false));
        case 'n':
            return readWord ("null", juce::var());
        default:
            return readNumber();
        }
    }

    std::optional<juce::var> readWord (std::string_view word, juce::var value)
    {
        if (text.substr (position, word.size()) != word)
            return {};

        position += word.size();
        return value;
    }

    std::optional<juce::var> readObject (int depth)
    {
        ++position; // '{'
        auto* object = new juce::DynamicObject();
        juce::var result (object);

        skipWhitespace();

        if (consume ('}'))
            return result;

        for (;;)
        {
            skipWhitespace();

            if (position >= text.size() || text[position] != '"')
                return {};

            const auto key = readString();

            // Like the framework's parser, an empty key makes the whole text invalid.
            if (! key.has_value() || key->isEmpty())
                return {};

            skipWhitespace();

            if (! consume (':'))
                return {};

            auto value = readValue (depth + 1);

            if (! value.has_value())
                return {};

            // A repeated key keeps its place and takes the later value, as the framework's parser
            // does, but without the framework comparing the two values first: comparing a
            // number with a text reads the text as a number, which overflows on an exponent
            // such as "1e3085555555555".
            const juce::Identifier name (*key);

            if (auto* existing = object->getProperties().getVarPointer (name))
                *existing = std::move (*value);
            else
                object->setProperty (name, std::move (*value));
            skipWhitespace();

            if (consume ('}'))
                return result;

            if (! consume (','))
                return {};
        }
    }

    std::optional<juce::var> readArray (int depth)
    {
        ++position; // '['
        juce::Array<juce::var> items;

        skipWhitespace();

        if (consume (']'))
            return juce::var (items);

        for (;;)
        {
            auto value = readValue (depth + 1);

            if (! value.has_value())
                return {};

            items.add (std::move (*value));
            skipWhitespace();

            if (consume (']'))
                return juce::var (std::move (items));

            if (! consume (','))
                return {};
        }
    }

    std::optional<juce::String> readString()
    {
        ++position; // opening quote
        // A run ends at a quote or an escape; memchr finds each fast in megabytes of text. A NUL
        // byte, which the framework's parser takes for the end of the text, makes the string
        // invalid: it is looked for with the UTF-8 check, in the same pass.
        const auto runEnd = [this] (std::size_t from)
        {
            const auto* begin = text.data() + from;
            const auto length = text.size() - from;
            auto end = text.size();

            for (const auto stop : { '"', '\\' })
            {
                if (const auto* found =
                        static_cast<const char*> (std::memchr (begin, stop, std::min (length, end - from))))
                    end = (std::size_t) (found - text.data());
            }

            return end;
        };

        // The common case: no escapes, so the bytes between the quotes are the string.
        auto end = runEnd (position);

        if (end < text.size() && text[end] == '"')
        {
            auto result = utf8ToString (text.substr (position, end - position));
            position = end + 1;
            return result;
        }

        std::string decoded;

        for (;;)
        {
            end = runEnd (position);

            // A long run is most of a long string: room for the rest of the text at once, so
            // that the escapes after it do not copy it again to grow.
            if (end - position >= longRun && decoded.capacity() < decoded.size() + (text.size() - position))
                decoded.reserve (decoded.size() + (text.size() - position));

            decoded.append (text.substr (position, end - position));
            position = end;

            if (position >= text.size())
                return {};

            if (text[position++] == '"')
                return utf8ToString (decoded);

            if (! readEscape (decoded))
                return {};
        }
    }

    bool readEscape (std::string& out)
    {
        if (position >= text.size())
            return false;

        const auto c = text[position++];

        switch (c)
        {
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            out += c;
            return true; // '"', '\\', '/' and, leniently, anything else
        }

        auto codePoint = readHex4();

        // NUL would end the framework's string; like its parser, refuse it.
        if (codePoint <= 0)
            return false;

        if (codePoint >= 0xd800 && codePoint <= 0xdbff && text.substr (position, 2) == "\\u")
        {
            const auto saved = position;
            position += 2;
            const auto low = readHex4();

            if (low >= 0xdc00 && low <= 0xdfff)
                codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (low - 0xdc00);
            else
                position = saved;
        }

        if (codePoint >= 0xd800 && codePoint <= 0xdfff)
            codePoint = 0xfffd;

        appendUtf8 (out, (juce::juce_wchar) codePoint);
        return true;
    }

    int readHex4()
    {
        if (text.size() - position < 4)
            return -1;

        int value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[position++]);

            if (digit < 0)
                return -1;

            value = (value << 4) | digit;
        }

        return value;
    }

    std::optional<juce::var> readNumber()
    {
        const auto start = position;
        const auto negative = consume ('-');
        const auto digitsStart = position;

        while (position < text.size() && juce::CharacterFunctions::isDigit ((juce::juce_wchar) text[position]))
            ++position;

        if (position == digitsStart)
            return {};

        const auto digits = position - digitsStart;
        auto isInteger = true;

        // JSON's grammar, which is narrower than from_chars': digits after a point and in an
        // exponent ("1." and "1e" are not numbers).
        if (consume ('.'))
        {
            isInteger = false;

            if (! skipDigits())
                return {};
        }

        if (position < text.size() && (text[position] == 'e' || text[position] == 'E'))
        {
            isInteger = false;
            ++position;

            if (! consume ('+'))
                consume ('-');

            if (! skipDigits())
                return {};
        }

        // Integers as the framework reads them; longer ones than int64 holds become doubles.
        if (isInteger && digits <= 18)
        {
            juce::int64 magnitude = 0;
            std::from_chars (text.data() + digitsStart, text.data() + position, magnitude);
            const auto value = negative ? -magnitude : magnitude;
            return (magnitude >> 31) != 0 ? juce::var (value) : juce::var ((int) value);
        }

        // Correctly rounded, and independent of the locale a host may have set. Out of range means
        // an overflow here: JSON.stringify writes no number that does not fit a double.
        double value = 0;
        const auto [end, error] = std::from_chars (text.data() + start, text.data() + position, value);

        if (error != std::errc() || end != text.data() + position)
            return {};

        return juce::var (value);
    }

    bool skipDigits()
    {
        const auto start = position;

        while (position < text.size() && juce::CharacterFunctions::isDigit ((juce::juce_wchar) text[position]))
            ++position;

        return position > start;
    }

    void skipWhitespace()
    {
        while (position < text.size() &&
               (text[position] == ' ' || text[position] == '\n' || text[position] == '\r' || text[position] == '\t'))
            ++position;
    }

    bool consume (char c)
    {
        if (position < text.size() && text[position] == c)
        {
            ++position;
            return true;
        }

        return false;
    }

    /** The string of well-formed UTF-8 bytes without NUL, or nothing: the framework's strings
        walk their bytes by the lead byte's count, so a malformed sequence would read past the
        end, and end at a NUL. */
    static std::optional<juce::String> utf8ToString (std::string_view bytes)
    {
        if (! isWellFormedUtf8WithoutNul (bytes))
            return {};

        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    /** UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing past U+10FFFF;
        and no NUL. Runs of ASCII, most of a page's text, are checked eight bytes at a time. */
    static bool isWellFormedUtf8WithoutNul (std::string_view bytes)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
        const auto* const end = p + bytes.size();
        constexpr std::uint64_t ones = 0x0101010101010101u, highBits = 0x8080808080808080u;

        while (p < end)
        {
            if (end - p >= 8)
            {
                std::uint64_t word;
                std::memcpy (&word, p, sizeof (word));

                // No byte has its high bit set, and none is zero.
                if (((word | ((word - ones) & ~word)) & highBits) == 0)
                {
                    p += 8;
                    continue;
                }
            }

            if (*p == 0)
                return false;

            if (*p < 0x80)
            {
                ++p;
                continue;
            }

            const auto lead = *p;
            const auto length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;

            if (lead < 0xc2 || lead > 0xf4 || end - p < length)
                return false;

            // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
            const auto second = p[1];
            const auto low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
            const auto high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;

            if (second < low || second > high)
                return false;

            for (int i = 2; i < length; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;

            p += length;
        }

        return true;
    }

    static void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        char buffer[8] = {};
        juce::CharPointer_UTF8 writer (buffer);
        writer.write (c);
        out.append (buffer, (size_t) (writer.getAddress() - buffer));
    }

    /** Runs this long (bytes) are the bulk of a string, not a piece between escapes. */
    static constexpr std::size_t longRun = 64 * 1024;

    std::string_view text;
    std::size_t position = 0;
};
} // namespace

std::optional<juce::var> readJson (std::string_view utf8) { return Reader (utf8).readDocument(); }
} // namespace ruvo
