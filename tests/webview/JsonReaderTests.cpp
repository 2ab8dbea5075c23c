#include "webview/JsonReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <locale.h>
#include <random>
#include <string>

namespace
{
using ruvo::readJson;
using ruvo::utf8View;

juce::String written (const juce::var& value) { return juce::JSON::toString (value, true); }

// Where the framework's parser reads a text, ours reads the same values: same keys in the same
// order, same types (the JSON writer shows int against double, and strings' escapes).
TEST (JsonReader, ReadsWhatTheFrameworkReads)
{
    const char* const texts[] = {
        R"({"eventId":"__juce__invoke","payload":{"name":"sendToPlugin","params":["{\"type\":\"ui-ready\"}"],"resultId":3}})",
        R"({"z":1,"a":2,"m":{"y":[],"b":{}}})",
        R"([1, -2, 2147483647, 2147483648, -2147483648, 9007199254740993, 0.5, -1.25e3, 1E-2, 0])",
        R"([true, false, null, "", "plain"])",
        R"(["q\" b\\ s\/ n\n r\r t\t b\b f\f", "\u00e9\u2028\u0041", "Grüße 日本語 🎵"])",
        "  {\n\t\"spaced\" : [ 1 , 2 ] \r\n}  ",
        R"({"dup":1,"dup":2})",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto ours = readJson (text);
        ASSERT_TRUE (ours.has_value());
        EXPECT_EQ (written (*ours), written (juce::JSON::parse (juce::String::fromUTF8 (text))));
    }
}

TEST (JsonReader, NumbersKeepTheFrameworksTypes)
{
    const auto values = readJson ("[7, 3000000000, 1.5, 1e2]");
    ASSERT_TRUE (values.has_value());
    EXPECT_TRUE ((*values)[0].isInt());
    EXPECT_TRUE ((*values)[1].isInt64());
    EXPECT_EQ ((juce::int64) (*values)[1], 3000000000LL);
    EXPECT_TRUE ((*values)[2].isDouble());
    EXPECT_DOUBLE_EQ ((double) (*values)[3], 100.0);
}

TEST (JsonReader, LongStringsArriveWhole)
{
    const std::string body (3 * 1024 * 1024, 'x');
    const auto value = readJson ("[\"" + body + "\\n\"]");
    ASSERT_TRUE (value.has_value());
    EXPECT_EQ ((*value)[0].toString().getNumBytesAsUTF8(), body.size() + 1);
    EXPECT_TRUE ((*value)[0].toString().endsWith ("x\n"));
}

// A JUCE string handed over as it is stored, as page messages are: every byte, multi-byte
// characters included, and nothing more.
TEST (JsonReader, AStringIsReadFromItsStoredBytes)
{
    for (const auto* text : { "", "[1]", "{\"name\": \"\u00e9t\u00e9 \u2713 \U0001d11e\"}" })
    {
        const auto stored = juce::String (juce::CharPointer_UTF8 (text));
        SCOPED_TRACE (text);
        EXPECT_EQ (std::string (utf8View (stored)), std::string (text));
    }

    const auto value = readJson (utf8View (juce::String (juce::CharPointer_UTF8 ("[\"\u00e9\U0001d11e\"]"))));
    ASSERT_TRUE (value.has_value());
    EXPECT_EQ ((*value)[0].toString(), juce::String (juce::CharPointer_UTF8 ("\u00e9\U0001d11e")));
}

// Where we read differently on purpose: escaped surrogate pairs are one character, a lone one is
// U+FFFD (the framework writes invalid UTF-8 for both).
TEST (JsonReader, SurrogateEscapesBecomeCharacters)
{
    const auto value = readJson (R"(["\ud83c\udfb5", "a\udc00b", "\ud800"])");
    ASSERT_TRUE (value.has_value());
    EXPECT_EQ ((*value)[0].toString(), juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"));
    EXPECT_EQ ((*value)[1].toString(), juce::String::fromUTF8 ("a\xef\xbf\xbd"
                                                               "b"));
    EXPECT_EQ ((*value)[2].toString(), juce::String::fromUTF8 ("\xef\xbf\xbd"));
}

// Numbers are read as strtod reads them (correctly rounded), so a trim or fade the page wrote as
// JSON arrives as the very double it held. Decimals of every length and scale, in both the
// fixed and the exponent notation JSON.stringify writes, plus the known hard cases.
TEST (JsonReader, NumbersAreCorrectlyRoundedLikeStrtod)
{
    const auto cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    ASSERT_NE (cLocale, (locale_t) nullptr);

    std::vector<std::string> texts {
        "0.00010204081632653062",
        "0.1",
        "0.3",
        "2.675",
        "1.5e-7",
        "1e+21",
        "1.2345e+21",
        "-0.5",
        "2.2250738585072011e-308",
        "2.2250738585072014e-308",
        "4.9406564584124654e-324",
        "5e-324",
        "1.7976931348623157e308",
        "9007199254740993.0",
        "9007199254740993e0",
        "0.30000000000000004",
        "123456789012345678901234567890",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "8.98846567431158e307",
    };

    std::mt19937_64 random (20261221);
    const auto digitsOf = [&] (int count)
    {
        std::string digits;

        for (int i = 0; i < count; ++i)
            digits += (char) ('0' + random() % 10);

        return digits;
    };

    for (int i = 0; i < 20000; ++i)
    {
        const auto significant = 1 + (int) (random() % 25);
        const auto digits = digitsOf (significant);
        const auto sign = random() % 4 == 0 ? "-" : "";

        switch (random() % 3)
        {
        case 0: // 0.000ddd, as JSON.stringify writes small values down to 1e-7
            texts.push_back (sign + std::string ("0.") + std::string (random() % 7, '0') + digits);
            break;
        case 1: // ddd.ddd
        {
            const auto point = 1 + random() % (size_t) significant;
            texts.push_back (sign + digits.substr (0, point) + "." + digits.substr (point) + "1");
            break;
        }
        default: // d.ddde±x over the whole range of doubles
            texts.push_back (sign + digits.substr (0, 1) + "." + digits.substr (1) + "1e" +
                             std::to_string ((int) (random() % 600) - 300));
            break;
        }
    }

    int different = 0;

    for (const auto& text : texts)
    {
        const auto expected = strtod_l (text.c_str(), nullptr, cLocale);
        const auto ours = readJson (text);

        if (! ours.has_value() || ! ours->isDouble() || ! std::equal_to<double>() ((double) *ours, expected))
        {
            if (++different <= 10)
                ADD_FAILURE() << text << " read as " << (ours.has_value() ? ours->toString() : "nothing")
                              << ", strtod gives " << juce::String (expected, 20);
        }
    }

    EXPECT_EQ (different, 0) << "of " << texts.size();
    freelocale (cLocale);
}

// The page's JSON.stringify writes every character outside the BMP as a surrogate pair when it
// escapes it, and JSON.stringify itself escapes lone surrogates: each pair is one character.
TEST (JsonReader, EscapedSurrogatePairsAreOneCharacterInAnyPosition)
{
    struct Case
    {
        const char* text;
        const char* expectedUtf8;
    };

    const Case cases[] = {
        { R"(["\ud83c\udfb5"])", "\xf0\x9f\x8e\xb5" },
        { R"(["a\uD834\uDD1Eb"])", "a\xf0\x9d\x84\x9e"
                                   "b" },
        { R"(["\udbff\udfff"])", "\xf4\x8f\xbf\xbf" },
        { R"(["\ud800\udc00\ud83c\udfb5"])", "\xf0\x90\x80\x80\xf0\x9f\x8e\xb5" },
        { R"(["x\n\ud83c\udfb5\n"])", "x\n\xf0\x9f\x8e\xb5\n" },
        { R"(["\ud83c\u0041"])", "\xef\xbf\xbd"
                                 "A" },
        { R"(["\udfb5\ud83c"])", "\xef\xbf\xbd\xef\xbf\xbd" },
        { R"({"\ud83c\udfb5":1})", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto value = readJson (c.text);
        ASSERT_TRUE (value.has_value());

        if (c.expectedUtf8 == nullptr)
        {
            EXPECT_TRUE (value->hasProperty (juce::Identifier (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"))));
            continue;
        }

        const auto string = (*value)[0].toString();
        EXPECT_EQ (string, juce::String::fromUTF8 (c.expectedUtf8));
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (string.toRawUTF8(), 1 << 20));
    }
}

TEST (JsonReader, InvalidTextReadsAsNothing)
{
    const char* const texts[] = {
        "",
        "   ",
        "{",
        "[1,]",
        "[1 2]",
        "{\"a\" 1}",
        "{\"\":1}",
        "{a:1}",
        "\"open",
        "[\"bad \\u12\"]",
        "[\"nul \\u0000\"]",
        "tru",
        "nul",
        "-",
        "[1] trailing",
        "{\"a\":1}}",
        "[.5]",
        "[1.]",
        "[1e]",
        "[1e+]",
        "[-]",
        "[--1]",
        "[0x10]",
        "[Infinity]",
        "[NaN]",
        "[1e400]",
        "{\"a\":1} {",
        "{\"a\":1},",
        // Malformed UTF-8 in a string: a lone continuation or lead byte, a cut sequence, an
        // overlong form, an encoded surrogate, past U+10FFFF, and 0xff (seen while fuzzing:
        // the framework's string then read past its end).
        "[\"\x80\"]",
        "[\"\xc3\"]",
        "[\"a\xe2\x82\"]",
        "[\"\xc0\xaf\"]",
        "[\"\xe0\x80\xaf\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "{\"url\":\"https://a/R\xff\xff\xffuvo\"}",
        "{\"k\xff\":1}",
        "[\"esc\\n\xff\"]",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (readJson (text).has_value());
    }
}

// A repeated key keeps its first place and its last value, whatever the two values are (a
// number then a text with a huge exponent made the framework's comparison overflow; fuzzing).
TEST (JsonReader, RepeatedKeysKeepTheirPlaceAndTakeTheLastValue)
{
    const auto value = readJson (R"({"a":[0e308],"b":1,"a":["1e3085555555555"]})");
    ASSERT_TRUE (value.has_value());
    auto* object = value->getDynamicObject();
    ASSERT_NE (object, nullptr);
    ASSERT_EQ (object->getProperties().size(), 2);
    EXPECT_EQ (object->getProperties().getName (0).toString(), "a");
    EXPECT_EQ ((*value)["a"][0].toString(), "1e3085555555555");
    EXPECT_EQ ((int) (*value)["b"], 1);
}

// The edges of well-formed UTF-8 read unchanged.
TEST (JsonReader, WellFormedUtf8AtItsEdgesReadsUnchanged)
{
    const char* const strings[] = { "\xc2\x80",         "\xdf\xbf",         "\xe0\xa0\x80",
                                    "\xed\x9f\xbf",     "\xee\x80\x80",     "\xef\xbf\xbf",
                                    "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "a\xc3\xa9z" };

    for (const auto* string : strings)
    {
        SCOPED_TRACE (string);
        const auto value = readJson (std::string ("[\"") + string + "\"]");
        ASSERT_TRUE (value.has_value());
        EXPECT_EQ ((*value)[0].toString(), juce::String::fromUTF8 (string));
    }
}

// Long ASCII runs are checked a word at a time: a NUL byte (the framework's end of text) or a
// malformed byte is found at any offset of the run, in a plain string and in one with escapes,
// and a character of several bytes at any offset reads unchanged.
TEST (JsonReader, EveryOffsetOfALongRunIsChecked)
{
    const std::string run (40, 'a');

    for (std::size_t offset = 0; offset <= run.size(); ++offset)
    {
        SCOPED_TRACE (offset);

        for (const auto* escape : { "", "\\n" })
        {
            const auto with = [&] (const std::string& inserted)
            { return "[\"" + std::string (escape) + run.substr (0, offset) + inserted + run.substr (offset) + "\"]"; };

            EXPECT_FALSE (readJson (with (std::string (1, '\0'))).has_value());
            EXPECT_FALSE (readJson (with ("\xc3")).has_value());
            EXPECT_FALSE (readJson (with ("\x80")).has_value());

            const auto value = readJson (with ("\xe2\x82\xac"));
            ASSERT_TRUE (value.has_value());
            EXPECT_EQ ((*value)[0].toString(),
                       juce::String (*escape != '\0' ? "\n" : "") + juce::String (run.substr (0, offset)) +
                           juce::String::fromUTF8 ("\xe2\x82\xac") + juce::String (run.substr (offset)));
        }
    }
}

// Nesting deeper than any page sends is refused at once, whatever the shape, instead of
// recursing on the caller's stack; nesting up to the limit still reads.
TEST (JsonReader, OverDeepTextIsRefusedWithoutRecursing)
{
    const auto repeat = [] (const std::string& piece, int times)
    {
        std::string out;

        for (int i = 0; i < times; ++i)
            out += piece;

        return out;
    };

    struct Case
    {
        std::string text;
        bool readable;
    };

    const Case cases[] = {
        { repeat ("[", 100000), false },
        { repeat ("[", 600) + repeat ("]", 600), false },
        { repeat ("{\"a\":", 100000) + "1" + repeat ("}", 100000), false },
        { "{\"type\":\"x\",\"payload\":" + repeat ("[{\"k\":", 50000), false },
        { repeat ("[", 10000000), false },
        { repeat ("[", 500) + repeat ("]", 500), true },
        { repeat ("{\"a\":", 500) + "1" + repeat ("}", 500), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substr (0, 40) + "… (" + std::to_string (c.text.size()) + " bytes)");
        EXPECT_EQ (readJson (c.text).has_value(), c.readable);
    }
}
} // namespace
