#include "webview/JsonReader.h"

#include <gtest/gtest.h>

namespace
{
using ruvo::readJson;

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
        std::string (600, '[').c_str(),
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (readJson (text).has_value());
    }
}
} // namespace
