#include "webview/HelperLocation.h"
#include "webview/WebBrowserComponent.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ruvo::WebBrowserComponent;
using Options = WebBrowserComponent::Options;

struct ScriptLog : WebBrowserComponent::ScriptObserver
{
    void scriptEvaluated (const juce::String& script) override { scripts.add (script); }
    juce::StringArray scripts;
};

struct Call
{
    juce::Array<juce::var> args;
};

class WebBrowserComponentTest : public ::testing::Test
{
protected:
    Options optionsWithRecorder (bool nativeIntegration = true)
    {
        return Options()
            .withNativeIntegrationEnabled (nativeIntegration)
            .withNativeFunction ("record",
                                 [this] (const juce::Array<juce::var>& args, auto completion)
                                 {
                                     calls.push_back ({ args });
                                     completion (juce::var ("done"));
                                 });
    }

    std::vector<Call> calls;
};

// Off screen (as in these tests, and in a host before it shows the editor) the component starts
// no engine, and a script that wants a result is told there is no page instead of waiting forever.
TEST_F (WebBrowserComponentTest, OffScreenItStartsNoEngineAndFailsEvaluationsLater)
{
    WebBrowserComponent browser (optionsWithRecorder());
    browser.setSize (400, 300);
    browser.setVisible (true);
    browser.goToURL ("http://127.0.0.1:9/");

    juce::String error;
    bool called = false;
    browser.evaluateJavascript ("1",
                                [&] (const WebBrowserComponent::EvaluationResult& result)
                                {
                                    called = true;
                                    error = result.error;
                                });

    EXPECT_FALSE (called); // never from inside the call
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return called; }));
    EXPECT_EQ (error, "no page is loaded");
    EXPECT_EQ (browser.getEngineProcessId(), 0);
    EXPECT_EQ (browser.getLastURL(), "http://127.0.0.1:9/");
}

// The entry the engine feeds with what the page posts: only a well-formed invocation of a
// registered function runs it, and that call is completed in the page with its result id.
TEST_F (WebBrowserComponentTest, PageMessagesRunOnlyRegisteredFunctions)
{
    struct Case
    {
        const char* name;
        const char* message;
        bool nativeIntegration;
        bool runs;
    };

    const Case cases[] = {
        { "invocation", R"({"eventId":"__juce__invoke","payload":{"name":"record","params":["a",2],"resultId":5}})",
          true, true },
        { "unknown function", R"({"eventId":"__juce__invoke","payload":{"name":"other","params":[],"resultId":1}})",
          true, false },
        { "other event", R"({"eventId":"something","payload":{"name":"record","params":[],"resultId":1}})", true,
          false },
        { "no name", R"({"eventId":"__juce__invoke","payload":{"params":[],"resultId":1}})", true, false },
        { "not JSON", "__juce__invoke record", true, false },
        { "array", R"(["__juce__invoke"])", true, false },
        { "integration off", R"({"eventId":"__juce__invoke","payload":{"name":"record","params":[],"resultId":1}})",
          false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        calls.clear();
        WebBrowserComponent browser (optionsWithRecorder (c.nativeIntegration));
        ScriptLog log;
        browser.addScriptObserver (&log);

        browser.handleMessageFromPage (c.message);

        ASSERT_EQ (calls.size(), c.runs ? 1u : 0u);

        if (c.runs)
        {
            EXPECT_EQ (juce::JSON::toString (juce::var (calls[0].args), true), R"(["a", 2])");
            ASSERT_EQ (log.scripts.size(), 1);
            EXPECT_EQ (log.scripts[0], R"(window.__JUCE__.backend.emitByBackend("__juce__complete", )"
                                       R"("{\"promiseId\": 5, \"result\": \"done\"}");)");
        }
        else
        {
            EXPECT_TRUE (log.scripts.isEmpty());
        }

        browser.removeScriptObserver (&log);
    }
}

// The helper is looked for beside the binary the code was loaded from: for the test runner that
// is its own executable (which gets no helper, so that in-process window tests start no engine).
TEST (HelperLocation, TheHelperIsLookedForBesideTheLoadedBinary)
{
    const auto module = ruvo::loadedModuleFile();
    EXPECT_EQ (module, juce::File ("/proc/self/exe").getLinkedTarget());
    EXPECT_EQ (ruvo::webViewHelperFile(), module.getSiblingFile ("ruvo-webview"));
}
} // namespace
