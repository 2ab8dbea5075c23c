// The dispatcher and the envelope, driven through the web view's entry for what the page posts,
// exactly as the page's library posts it.
#include "EditorHarness.h"
#include "TestSupport.h"

#include "plugin/MessageProtocol.h"
#include "plugin/RuvoEditor.h"
#include "webview/NativeIntegration.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using ruvo::test::EditorHarness;
using ruvo::test::pageMessageOf;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
// The expected text is compared character by character, so the order of the keys and caps and the
// spaces after colons and commas all count. A cap added to the editor's answer has to be added
// here at the same place. Platform and architecture are written out, which ties these expectations
// to a Linux x86_64 build; the version comes from the same build setting as the plug-in's.
juce::String connectedText (const char* format)
{
    return juce::String (
               R"({"type": "connected", "payload": {"bridge": 3, "caps": ["export-edits", "flac", "resize", )"
               R"("export-v3", "export-fades", "export-mono", "export-mix", "save-pack", "reveal", "version", )"
               R"("download-update"], "version": ")" JucePlugin_VersionString
               R"(", "platform": "linux", "arch": "x86_64", "format": ")") +
           format + "\"}}";
}

/** The page's call sent exactly these messages, in order, and then completed with no value. */
void expectAnswer (const juce::StringArray& scripts, int resultId, const std::vector<juce::String>& messages)
{
    // One script more than messages, because the call's completion is a script too: one expected
    // message means two scripts. ASSERT leaves only this helper, not the calling test, but it
    // keeps the checks below from running on a list of the wrong length.
    ASSERT_EQ (scripts.size(), (int) messages.size() + 1) << scripts.joinIntoString ("\n");

    // A script that is not a call of the page's message function decodes to nothing; the
    // placeholder then makes the comparison fail with readable output.
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ (pageMessageOf (scripts[(int) i]).value_or ("<not a page message>"), messages[i]);

    // The completion has to come last, so the page already holds the answer when its call returns.
    // It carries the call's own resultId.
    EXPECT_EQ (scripts[scripts.size() - 1], ruvo::NativeIntegration::completionScript (resultId, juce::var()));
}

// With no messages expected, the list must hold exactly one script, the completion. A message that
// is ignored still completes the page's call.
void expectNoAnswer (const juce::StringArray& scripts, int resultId) { expectAnswer (scripts, resultId, {}); }
} // namespace

TEST (Dispatcher, EditorHasAWebViewToTalkThrough)
{
    // The harness finds the web view by looking through the editor's direct children, and its post
    // and send go through that pointer. An editor without one shows up here as a plain failure.
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_NE (harness.getWebView(), nullptr);
}

TEST (Dispatcher, UiReadyIsAnsweredWithConnectedNamingTheFormat)
{
    struct Case
    {
        Wrapper wrapper;
        const char* format;
    };

    // Three formats have a name of their own. The rest, Audio Unit v3 and an undefined wrapper
    // among them, must come out as "other".
    const Case cases[] = {
        { juce::AudioProcessor::wrapperType_Standalone, "standalone" },
        { juce::AudioProcessor::wrapperType_VST3, "vst3" },
        { juce::AudioProcessor::wrapperType_AudioUnit, "au" },
        { juce::AudioProcessor::wrapperType_AudioUnitv3, "other" },
        { juce::AudioProcessor::wrapperType_AAX, "other" },
        { juce::AudioProcessor::wrapperType_LV2, "other" },
        { juce::AudioProcessor::wrapperType_VST, "other" },
        { juce::AudioProcessor::wrapperType_Unity, "other" },
        { juce::AudioProcessor::wrapperType_Undefined, "other" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.wrapper);
        // The wrapper type is set just before the processor is created, so each format needs a
        // harness of its own.
        EditorHarness harness (c.wrapper);

        // Answered every time: a reloaded page asks again.
        expectAnswer (harness.send (R"({"type":"ui-ready"})", 1), 1, { connectedText (c.format) });
        // An empty payload gets the same answer as none at all.
        expectAnswer (harness.send (R"({"type":"ui-ready","payload":{}})", 2), 2, { connectedText (c.format) });
    }
}

TEST (Dispatcher, AcceptsAnyPayloadAndIgnoresOtherKeys)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_VST3);
    const auto connected = connectedText ("vst3");

    // The payload may be an array, a string, null or absent. In the second row the "type" inside
    // "extra" must not be taken for the message's own, and in the last one spaces and a line break
    // between the tokens are allowed.
    const char* messages[] = {
        R"({"type":"ui-ready","payload":[1,2]})",
        R"({"type":"ui-ready","payload":"x","id":7,"extra":{"type":"reveal"}})",
        R"({"payload":null,"type":"ui-ready"})",
        "{ \"type\" :\n \"ui-ready\" }",
    };

    int resultId = 0;

    for (const auto* message : messages)
    {
        SCOPED_TRACE (message);
        ++resultId;
        expectAnswer (harness.send (message, resultId), resultId, { connected });
    }
}

TEST (Dispatcher, IgnoresWhatIsNotAKnownTypeInAnObject)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);

    // The final row is well-formed JSON with a known type at the top, so it can only be refused
    // for its depth; the row of opening brackets before it is never closed. The rows whose type is
    // an array, an object or a number check that the value is not converted to text before
    // matching.
    const juce::String messages[] = {
        // The type is matched exactly.
        R"({"type":"UI-READY"})",
        R"({"type":"Ui-Ready"})",
        R"({"type":" ui-ready"})",
        R"({"type":"ui-ready "})",
        R"({"type":"ui_ready"})",
        R"({"type":"connected"})",
        R"({"type":["ui-ready"]})",
        R"({"type":{"type":"ui-ready"}})",
        R"({"type":1})",
        R"({"type":null})",
        R"({"payload":{"type":"ui-ready"}})",
        "{}",
        // Not an object.
        R"([{"type":"ui-ready"}])",
        "[]",
        R"("ui-ready")",
        "ui-ready",
        "42",
        "null",
        "",
        // Not JSON.
        R"({"type":"ui-ready")",
        R"({type:ui-ready})",
        R"({"type":"ui-)",
        // Nested far deeper than any page message: read without running off the stack.
        juce::String::repeatedString ("[", 1000000),
        R"({"type":"ui-ready","payload":)" + juce::String::repeatedString ("{\"a\":", 500000) + "1" +
            juce::String::repeatedString ("}", 500000) + "}",
    };

    int resultId = 100;

    for (const auto& message : messages)
    {
        // The deepest input is about three million characters long, so a failure prints just its
        // beginning.
        SCOPED_TRACE (message.substring (0, 100));
        ++resultId;
        expectNoAnswer (harness.send (message, resultId), resultId);
    }
}

// A hostile page's text must not take the host down: nesting deeper than any message needs, or
// anything after the object, is ignored like any other text that is not a message, and the
// editor answers the next message as before. Nesting a real payload might have still reads.
TEST (Dispatcher, OverDeepOrTrailingTextIsIgnoredAndTheNextMessageAnswered)
{
    // The pieces are gathered in a std::string and converted once at the end, which keeps 100000
    // appends cheap.
    const auto repeat = [] (const std::string& piece, int times)
    {
        std::string out;

        for (int i = 0; i < times; ++i)
            out += piece;

        return juce::String (out);
    };

    const auto uiReady = juce::String (R"({"type":"ui-ready"})");

    // The first three rows are never closed. The next two are complete JSON, so depth alone rules
    // them out. The last four start with a whole valid message: two messages in a row count as
    // none, not as the first one or as both.
    const juce::String ignored[] = {
        repeat ("[", 100000),
        repeat ("{\"a\":", 100000),
        repeat ("[{\"type\":\"ui-ready\",\"payload\":", 100000),
        R"({"type":"ui-ready","payload":)" + repeat ("[", 100000) + repeat ("]", 100000) + "}",
        R"({"type":"ui-ready","payload":)" + repeat ("{\"k\":", 20000) + "1" + repeat ("}", 20000) + "}",
        uiReady + " trailing",
        uiReady + uiReady,
        uiReady + "]",
        uiReady + ",",
    };

    // One editor takes every row, so damage done by one text would show in the answers that
    // follow.
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    const auto connected = connectedText ("standalone");
    int resultId = 0;

    for (const auto& text : ignored)
    {
        SCOPED_TRACE (text.substring (0, 60) + "... (" + juce::String (text.length()) + " characters)");
        ++resultId;
        expectNoAnswer (harness.send (text, resultId), resultId);
        ++resultId;
        // Each refused text is followed at once by a good message. Odd ids belong to the refused
        // texts and even ids to the good ones, so the nine rows use 1 to 18.
        expectAnswer (harness.send (uiReady, resultId), resultId, { connected });
    }

    // This bounds the depth limit from the other side: 400 arrays inside the payload must still be
    // read, while the 20000 nested objects above must not.
    const auto deepPayload = R"({"type":"ui-ready","payload":)" + repeat ("[", 400) + repeat ("]", 400) + "}";
    ++resultId;
    expectAnswer (harness.send (deepPayload, resultId), resultId, { connected });
}

TEST (Dispatcher, StandaloneOnlyTypesAreIgnoredInOtherFormats)
{
    // In the standalone app these are the installation subsystem's; anywhere else nothing
    // may answer them.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2,
                                juce::AudioProcessor::wrapperType_AAX, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE ((int) wrapper);
        EditorHarness harness (wrapper);
        // Ignored still means completed: expectNoAnswer wants the completion script, so a page
        // that asks in one of these formats is not left waiting.
        expectNoAnswer (harness.send (R"({"type":"plugins-status"})", 1), 1);
        expectNoAnswer (harness.send (R"({"type":"install-plugins","payload":{}})", 2), 2);
    }
}

TEST (Dispatcher, OnlyAFirstArgumentThatIsTextIsDispatched)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    const auto connected = connectedText ("standalone");
    // The message is turned into a JSON string literal, with its quotes escaped, because the
    // parameters below are JSON text themselves. Without this step the argument would be an
    // object, which is one of the refused cases.
    const auto uiReady = juce::JSON::toString (juce::String (R"({"type":"ui-ready"})"));

    struct Case
    {
        juce::String params;
        bool answered;
    };

    // The object and the nested array hold the right message in the wrong form, and "[5, ...]"
    // holds it in the wrong place. Arguments after the first are ignored, so two copies of the
    // message still bring a single answer.
    const Case cases[] = {
        { "[]", false },
        { "[null]", false },
        { "[5]", false },
        { "[true]", false },
        { R"([{"type":"ui-ready"}])", false },
        { "[[" + uiReady + "]]", false },
        { "[5, " + uiReady + "]", false },
        { "[" + uiReady + "]", true },
        { "[" + uiReady + ", 5]", true },
        { "[" + uiReady + ", " + uiReady + "]", true },
    };

    int resultId = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.params);
        ++resultId;
        const auto scripts = harness.callSendToPlugin (c.params, resultId);

        if (c.answered)
            expectAnswer (scripts, resultId, { connected });
        else
            expectNoAnswer (scripts, resultId);
    }

    // A call without any parameter list still completes.
    expectNoAnswer (harness.post (R"({"eventId":"__juce__invoke","payload":{"name":"sendToPlugin","resultId":77}})"),
                    77);
}

TEST (Dispatcher, SendToUiHandsThePageTheTextUnchanged)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    // sendToUI belongs to RuvoEditor, not to the framework's editor class. The cast to a reference
    // throws if the editor is of another type, which fails the test.
    auto& editor = dynamic_cast<RuvoEditor&> (harness.getEditor());

    const juce::String texts[] = {
        "",
        R"({"type": "t", "payload": {}})",
        "quotes \" ' ` and backslashes \\ \\\\ \\\"",
        "line\nbreaks\r\nand\ttabs",
        juce::String::fromUTF8 (
            "non-ASCII \xc3\xbc \xe2\x82\xac \xf0\x9f\x8e\xb5 and U+2028 \xe2\x80\xa8 U+2029 \xe2\x80\xa9"),
        "</script><script>alert(1)</script>",
        "\x07 bell \x01 control",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        juce::StringArray scripts;

        // The harness hands out its own list only from calls that post something. Here the native
        // side speaks first, so the test needs an observer of its own.
        struct Collector : ruvo::WebBrowserComponent::ScriptObserver
        {
            explicit Collector (juce::StringArray& s)
                : target (s)
            {
            }
            void scriptEvaluated (const juce::String& script) override { target.add (script); }
            juce::StringArray& target;
        } collector (scripts);

        harness.getWebView()->addScriptObserver (&collector);
        editor.sendToUI (text);
        // The collector ends with this pass of the loop while the web view lives on, so it has to
        // be unregistered first.
        harness.getWebView()->removeScriptObserver (&collector);

        // Exactly one script: no call from the page is pending, so there is no completion to go
        // with it.
        ASSERT_EQ (scripts.size(), 1);
        EXPECT_EQ (pageMessageOf (scripts[0]).value_or ("<not a page message>"), text);
        // One line, ASCII only: nothing in the script can end it or be misread by the engine.
        EXPECT_FALSE (scripts[0].containsAnyOf ("\r\n"));
        // The check stops at the terminating null, or after 1048576 bytes, far more than these
        // scripts hold.
        EXPECT_TRUE (juce::CharPointer_ASCII::isValidString (scripts[0].toRawUTF8(), 1 << 20));
    }
}

// The dispatcher is its route table: each type once, the installation's two for the standalone
// app alone, and every type matched exactly.
TEST (Dispatcher, TheRouteTableHoldsEveryTypeOnceAndMatchesItExactly)
{
    // The whole set is compared, so adding or removing a route means changing this list as well.
    // The order of the table does not matter.
    const std::set<juce::String> expected { "ui-ready",        "plugins-status", "install-plugins", "open-url",
                                            "save-audio",      "export-audio",   "start-drag",      "save-pack-begin",
                                            "save-pack-chunk", "save-pack-end",  "save-pack-abort", "reveal",
                                            "download-update", "reveal-library" };
    std::set<juce::String> types, standaloneOnly;

    for (const auto& route : RuvoEditor::routes())
    {
        // A set drops a repeated type silently, so a duplicate has to be caught at the moment
        // insert reports that the type was already there.
        EXPECT_TRUE (types.insert (route.type).second) << "twice: " << route.type;
        EXPECT_TRUE (route.handle != nullptr) << route.type;

        if (route.standaloneOnly)
            standaloneOnly.insert (route.type);
    }

    EXPECT_EQ (types, expected);
    EXPECT_EQ (standaloneOnly, (std::set<juce::String> { "plugins-status", "install-plugins" }));

    EditorHarness standalone (juce::AudioProcessor::wrapperType_Standalone);
    EditorHarness plugin (juce::AudioProcessor::wrapperType_VST3);
    int resultId = 0;

    for (const auto& route : RuvoEditor::routes())
    {
        const juce::String type (route.type);
        SCOPED_TRACE (type);

        // For "ui-ready" the variants are "UI-READY", " ui-ready", "ui-ready " and "ui_ready".
        for (const auto& variant : { type.toUpperCase(), " " + type, type + " ", type.replaceCharacter ('-', '_') })
        {
            const auto text = juce::JSON::toString (ruvo::test::makeObject ({ { "type", variant } }), true);
            ++resultId;
            expectNoAnswer (standalone.send (text, resultId), resultId);
        }

        if (route.standaloneOnly)
        {
            // The exact spelling this time, sent to the VST3 editor. The table is the same list
            // for both editors, so what the flag does can only be seen by sending.
            ++resultId;
            const auto text = juce::JSON::toString (ruvo::test::makeObject ({ { "type", type } }), true);
            expectNoAnswer (plugin.send (text, resultId), resultId);
        }
    }
}
