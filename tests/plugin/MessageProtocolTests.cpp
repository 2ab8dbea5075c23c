/*
 * Fixes, as exact text, the JSON messages for the page and the script that delivers them.
 * makeMessage joins type and payload on one ASCII line, toOneLineJson replaces an escape the page
 * could not read, and pageMessageScript quotes the finished text once more as the argument of a
 * guarded call. Texts are read back with the harness's strict decoder, because the framework's own
 * parser is more lenient than a browser's.
 */
#include "EditorHarness.h"

#include "plugin/MessageProtocol.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using ruvo::test::makeObject;

TEST (MessageProtocol, MessageIsTypeThenPayloadOnOneLine)
{
    struct Case
    {
        juce::String type;
        juce::var payload;
        juce::String expected;
    };

    // A void value is written as null, both inside an array and as the whole payload; the key is
    // not left out.
    const Case cases[] = {
        { "save-pack-ack", makeObject ({ { "id", "p1" }, { "seq", 3 } }),
          R"({"type": "save-pack-ack", "payload": {"id": "p1", "seq": 3}})" },
        // Keys keep the order they were set in, not alphabetical order.
        { "t", makeObject ({ { "z", 1 }, { "a", juce::Array<juce::var> { true, 2.5, juce::var() } } }),
          R"({"type": "t", "payload": {"z": 1, "a": [true, 2.5, null]}})" },
        { "t", makeObject ({ { "nested", makeObject ({ { "b", "x" }, { "a", "y" } }) } }),
          R"({"type": "t", "payload": {"nested": {"b": "x", "a": "y"}}})" },
        { "", juce::var(), R"({"type": "", "payload": null})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (makeMessage (c.type, c.payload), c.expected);
    }
}

TEST (MessageProtocol, EveryTextSurvivesTheRoundTrip)
{
    // The first text holds a backslash followed by "u0007" as plain characters, which must not
    // come back as the control character that the last text really contains.
    const juce::String texts[] = {
        "quotes \" ' ` backslashes \\ \\\\ \\a \\u0007",
        "line\nbreaks\r\n\ttabs",
        juce::String::fromUTF8 ("\xc3\xbc \xe2\x82\xac \xf0\x9f\x8e\xb5 \xe2\x80\xa8 \xe2\x80\xa9"),
        "\x07\x01\x1f\x7f",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto json = makeMessage ("t", makeObject ({ { "path", text } }));

        EXPECT_FALSE (json.containsAnyOf ("\r\n"));
        EXPECT_TRUE (juce::CharPointer_ASCII::isValidString (json.toRawUTF8(), 1 << 20));

        // Read back as the page reads it.
        const auto literal = ruvo::test::argumentOf (json, R"({"type": "t", "payload": {"path": )", "}}");
        ASSERT_TRUE (literal.has_value()) << json;
        EXPECT_EQ (ruvo::test::decodeStringLiteral (*literal).value_or ("<invalid literal>"), text);
    }
}

TEST (MessageProtocol, WritesOnlyEscapesThatJsonKnows)
{
    // The framework spells U+0007 "\a", which the page's JSON.parse rejects; a backslash
    // followed by "a" in the content must stay as it is.
    EXPECT_EQ (toOneLineJson ("\x07"), R"("\u0007")");
    // The literal is split because "\x07b" would be read as one longer hex escape. The content
    // ends in a backslash and U+0007, which the framework writes as three backslashes and an "a":
    // the first two are a pair, and only the third starts the escape to replace.
    EXPECT_EQ (toOneLineJson ("a\x07"
                              "b\\a\\\x07"),
               R"("a\u0007b\\a\\\u0007")");
    // Keys need the same replacement as values.
    EXPECT_EQ (toOneLineJson (makeObject ({ { "k\x07", "\x07" } })), R"({"k\u0007": "\u0007"})");
    EXPECT_EQ (toOneLineJson ("\\"), R"("\\")");
}

TEST (MessageProtocol, PageScriptPassesTheTextAsOneStringLiteral)
{
    // The message is JSON already, so quoting it again puts a backslash before each of its quotes.
    EXPECT_EQ (pageMessageScript (R"({"type": "t", "payload": {}})"),
               R"(if(window.__onPluginMessage) window.__onPluginMessage("{\"type\": \"t\", \"payload\": {}}");)");
}

TEST (MessageProtocol, BuildTarget)
{
    EXPECT_EQ (buildPlatform(), "linux");
#if defined(__x86_64__)
    EXPECT_EQ (buildArchitecture(), "x86_64");
#endif
}
