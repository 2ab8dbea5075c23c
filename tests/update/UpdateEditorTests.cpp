// The editor's update handler: what the page hears, the one-download rule, closing mid-download,
// and starting the installer through stand-ins for xdg-open and gdbus.
#include "UpdateTestSupport.h"

#include "flow/BackgroundWorkers.h"
#include "flow/DesktopLauncher.h"
#include "plugin/DesktopStandIns.h"
#include "plugin/EditorHarness.h"

#include <cstdlib>
#include <optional>

using namespace ruvo::test;
using Behaviour = LocalHttpsServer::Behaviour;

namespace
{
const juce::String installer = "Ruvo-Linux-x86_64.deb";

/** Collects what the native side hands to the page, decoded. */
class PageMessages : private ruvo::WebBrowserComponent::ScriptObserver
{
public:
    explicit PageMessages (ruvo::WebBrowserComponent& view)
        : webView (view)
    {
        // Registered for exactly the life of this object, so the web view has to outlive it;
        // closeEditor() destroys the two in that order.
        webView.addScriptObserver (this);
    }
    ~PageMessages() override { webView.removeScriptObserver (this); }

    // Payloads in the order of arrival. A message without a payload still counts, as an empty
    // value.
    std::vector<juce::var> ofType (const juce::String& type) const
    {
        std::vector<juce::var> payloads;

        for (const auto& message : messages)
            if (message.getProperty ("type", "").toString() == type)
                payloads.push_back (message.getProperty ("payload", {}));

        return payloads;
    }

    std::vector<juce::var> messages;

private:
    void scriptEvaluated (const juce::String& script) override
    {
        // Scripts that carry no page message give nothing here and are passed over.
        if (const auto text = pageMessageOf (script))
            messages.push_back (juce::JSON::parse (*text));
    }

    ruvo::WebBrowserComponent& webView;
};

/** The page as a local development server: then releases on loopback servers are accepted. */
class DevelopmentPage
{
public:
    DevelopmentPage()
    {
        // Copied into a string, because the pointer from getenv may no longer hold after the
        // setenv below.
        if (const auto* value = std::getenv ("RUVO_APP_URL"))
            saved = value;

        ::setenv ("RUVO_APP_URL", "http://localhost:5999/", 1);
    }

    ~DevelopmentPage()
    {
        // A variable that was not set is removed again instead of being left empty, which would be
        // a different state for later tests.
        if (saved.has_value())
            ::setenv ("RUVO_APP_URL", saved->c_str(), 1);
        else
            ::unsetenv ("RUVO_APP_URL");
    }

private:
    std::optional<std::string> saved;
};

// One line of JSON with the properties in their order, so the tests compare order and spelling
// too.
juce::String doneText (const juce::var& payload) { return juce::JSON::toString (payload, true); }

class UpdateEditor : public HttpsFixture
{
protected:
    // Puts the body on the server and returns the message the page would send for it. Nothing is
    // requested until the text goes to send(), so a test can send it twice or later.
    juce::String serve (const juce::MemoryBlock& body, LocalHttpsServer::Route route = {})
    {
        route.body = body;
        const auto path = "/storage/v1/object/public/releases/" + installer;
        server.serve (path, route);

        return juce::JSON::toString (
            makeObject ({ { "type", "download-update" },
                          { "payload", makeObject ({ { "url", server.urlFor (path) },
                                                     { "sha256", sha256Of (body) },
                                                     { "filename", installer },
                                                     { "size", (juce::int64) body.getSize() } }) } }),
            true);
    }

    // Each message gets an id of its own, also when the same text is sent again.
    void send (const juce::String& message) { harness->send (message, ++resultId); }

    // Counts all outcomes since the editor was opened, not only new ones: after one outcome,
    // waiting for the next takes a count of 2. The message loop has to run meanwhile, as the
    // editor's messages come through it.
    bool waitForDone (size_t count = 1, int timeoutMs = 15000)
    {
        return runMessageLoopUntil ([&] { return messages->ofType ("update-done").size() >= count; }, timeoutMs);
    }

    void openEditor()
    {
        harness = std::make_unique<EditorHarness> (juce::AudioProcessor::wrapperType_Standalone);
        // Listens before the test sends anything, so no answer is missed.
        messages = std::make_unique<PageMessages> (*harness->getWebView());
    }

    void closeEditor()
    {
        // The observer goes first, since its destructor still uses the web view that the harness
        // owns.
        messages.reset();
        harness.reset();
    }

    void SetUp() override
    {
        HttpsFixture::SetUp();
        openEditor();
    }

    // Does no harm if a test has closed the editor already: both pointers are then empty.
    void TearDown() override { closeEditor(); }

    juce::File temporary() const { return downloads().getChildFile (installer + ".ruvo-download"); }

    // Declared before the editor so that the variable is set before SetUp opens one, and restored
    // after the editor is gone.
    DevelopmentPage page;
    DesktopStandIns standIns;
    std::unique_ptr<EditorHarness> harness;
    std::unique_ptr<PageMessages> messages;
    int resultId = 0;
};
} // namespace

TEST_F (UpdateEditor, StartsTheInstallerAfterTwoProgressMessages)
{
    standIns.install ("xdg-open", 0);
    // Not expected to run; it is installed so that a call to it would be recorded.
    standIns.install ("gdbus", 0);
    send (serve (randomBytes (4000, 21)));
    ASSERT_TRUE (waitForDone());

    const auto path = downloads().getChildFile (installer).getFullPathName();
    const auto progress = messages->ofType ("update-progress");
    ASSERT_EQ (progress.size(), 2u);

    for (const auto& payload : progress)
        EXPECT_EQ (juce::JSON::toString (payload, true), R"({"received": 4000, "total": 4000})");

    EXPECT_EQ (doneText (messages->ofType ("update-done").front()),
               juce::JSON::toString (makeObject ({ { "ok", true }, { "path", path } }), true));
    // Progress first, the outcome last.
    EXPECT_EQ (messages->messages.back().getProperty ("type", "").toString(), "update-done");

    ASSERT_TRUE (standIns.waitForCalls (1));
    // Compares the whole list after a grace period, so a second opener or a call of gdbus would
    // fail the test.
    EXPECT_EQ (standIns.callsAfterGrace(), (std::vector<DesktopStandIns::Call> { { "xdg-open", { path } } }));
}

TEST_F (UpdateEditor, InstallerThatCannotBeOpenedIsRevealedAndStillOk)
{
    // An exit code other than 0 makes the opening fail, which leads to gdbus. The download itself
    // worked, so "ok" stays true beside the error "open".
    standIns.install ("xdg-open", 4);
    standIns.install ("gdbus", 0);
    send (serve (randomBytes (4000, 22)));
    ASSERT_TRUE (waitForDone());

    const juce::File installerFile (downloads().getChildFile (installer));
    const auto path = installerFile.getFullPathName();
    EXPECT_EQ (
        doneText (messages->ofType ("update-done").front()),
        juce::JSON::toString (
            makeObject ({ { "ok", true }, { "path", path }, { "error", "open" }, { "message", "Saved to " + path } }),
            true));

    ASSERT_TRUE (standIns.waitForCalls (2));
    const auto calls = standIns.callsAfterGrace();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].program, "gdbus");
    EXPECT_TRUE (calls[0].args.contains ("['" + DesktopLauncher::fileUri (installerFile) + "']"));
    EXPECT_EQ (calls[1], (DesktopStandIns::Call { "xdg-open", { path } }));
}

// The download runs until its "update-done", the opener's wait included: a second request 1 s
// into a 3 s opener is answered "busy" before the first's outcome, and the installer opens once.
TEST_F (UpdateEditor, BusyUntilTheUpdateDoneIsSentAndTheInstallerOpensOnce)
{
    const auto opened = standIns.folder().getChildFile ("opened");
    const auto opener = standIns.folder().getChildFile ("bin").getChildFile ("xdg-open");
    // Adds a line with its argument for each run and then stays for 3 s, so the number of lines is
    // the number of openings.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\necho \"$1\" >> '" + opened.getFullPathName() + "'\nsleep 3\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto request = serve (randomBytes (3000, 28));
    send (request);
    // The file appears once the opener runs: the download is finished by then, but its outcome has
    // not been sent.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return opened.existsAsFile(); }, 10000));
    // The condition is never true, so this just runs the message loop for a second.
    runMessageLoopUntil ([] { return false; }, 1000);
    send (request);

    ASSERT_TRUE (waitForDone (2, 20000));
    // Leaves time for a second opener or a surplus message to show up before counting.
    runMessageLoopUntil ([] { return false; }, 500);

    const auto done = messages->ofType ("update-done");
    ASSERT_EQ (done.size(), 2u);
    EXPECT_EQ (doneText (done[0]),
               R"({"ok": false, "path": "", "error": "busy", "message": "A download is already running"})");
    EXPECT_EQ (
        doneText (done[1]),
        juce::JSON::toString (
            makeObject ({ { "ok", true }, { "path", downloads().getChildFile (installer).getFullPathName() } }), true));
    // Both belong to the first request; the refused one reports no progress.
    EXPECT_EQ (messages->ofType ("update-progress").size(), 2u);
    EXPECT_EQ (juce::StringArray::fromLines (opened.loadFileAsString().trim()).size(), 1);
}

TEST_F (UpdateEditor, BusyWhileRunningAndBadRequestsStayBadRequests)
{
    const auto request = serve (randomBytes (200000, 23),
                                []
                                {
                                    LocalHttpsServer::Route r;
                                    r.behaviour = Behaviour::stallAfterHeaders;
                                    return r;
                                }());

    send (request);
    // The first request waits for a silent server, so the second finds it running. The next two
    // are refused as bad requests and not as busy, so their contents are checked first.
    send (request);
    send (R"({"type":"download-update","payload":{"filename":"Ruvo-Linux-x86_64.deb","url":"https://x/y"}})");
    send (R"({"type":"download-update"})");
    // The three refusals need no network and come well within 2 s, while the first request is
    // still waiting.
    ASSERT_TRUE (waitForDone (3, 2000));

    const auto done = messages->ofType ("update-done");
    ASSERT_EQ (done.size(), 3u);
    EXPECT_EQ (doneText (done[0]),
               R"({"ok": false, "path": "", "error": "busy", "message": "A download is already running"})");
    EXPECT_EQ (doneText (done[1]),
               R"({"ok": false, "path": "", "error": "bad-request", "message": "not a Ruvo release URL"})");
    // With no payload both name and URL are missing; the answer names the installer, so the name
    // is checked before the URL.
    EXPECT_EQ (doneText (done[2]),
               R"({"ok": false, "path": "", "error": "bad-request", "message": "not this platform's installer"})");
    EXPECT_TRUE (messages->ofType ("update-progress").empty());
}

TEST_F (UpdateEditor, ClosingMidDownloadSendsNothingRemovesTheFileAndTheNextEditorIsIdle)
{
    LocalHttpsServer::Route stalling;
    stalling.behaviour = Behaviour::stallMidBody;
    send (serve (randomBytes (400000, 24), stalling));

    // Half the body has arrived and been reported; the server is silent now.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! messages->ofType ("update-progress").empty(); }, 10000));
    // Shows that there is a file to remove; otherwise its absence after closing would prove
    // nothing.
    ASSERT_TRUE (temporary().existsAsFile());

    const auto seen = messages->messages.size();
    auto* webView = harness->getWebView();
    juce::ignoreUnused (webView);
    const auto closing = juce::Time::getMillisecondCounter();
    // Destroys the processor along with the editor, so the time measured includes the wait for the
    // worker.
    closeEditor();
    const auto closed = juce::Time::getMillisecondCounter();

    // The processor waits for its workers; with the editor gone the worker stops at once.
    EXPECT_LT (closed - closing, 2000u);
    EXPECT_EQ (BackgroundWorkers::running(), 0);
    EXPECT_FALSE (temporary().exists());
    EXPECT_GT (seen, 0u);

    // Whatever the worker posted finds no editor.
    runMessageLoopUntil ([] { return false; }, 300);

    openEditor();
    // Needed only now, as the first download never got as far as the opener.
    standIns.install ("xdg-open", 0);
    send (serve (randomBytes (3000, 25)));
    ASSERT_TRUE (waitForDone());
    // openEditor() made a new collector, so the front message belongs to the second editor. Had
    // the first download left its mark behind, the answer would be "busy".
    EXPECT_EQ (messages->ofType ("update-done").front().getProperty ("ok", false), juce::var (true));
}

// An opener that never returns (some wait for the program they start) holds the worker that
// waits for it; closing the editor and its processor stops that wait too, so a host quitting
// right after an update is not held for the opener's ten seconds.
TEST_F (UpdateEditor, ClosingWhileTheOpenerHangsEndsItsWorkerAtOnce)
{
    const auto opener = standIns.folder().getChildFile ("bin").getChildFile ("xdg-open");
    // exec puts sleep in the shell's place, so the process that was started is the one that hangs.
    // Its 12 s outlast the opener's ten-second wait.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nexec sleep 12\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    send (serve (randomBytes (3000, 26)));
    const auto saved = downloads().getChildFile (installer);
    // The final name is there and the temporary one gone: the move is done and the opener comes
    // next.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return saved.existsAsFile() && ! temporary().exists(); }, 10000));
    runMessageLoopUntil ([] { return false; }, 300); // the opener has started

    const auto closing = juce::Time::getMillisecondCounter();
    closeEditor();
    const auto closed = juce::Time::getMillisecondCounter();

    EXPECT_LT (closed - closing, 2000u);
    EXPECT_EQ (BackgroundWorkers::running(), 0);
}

// A host closing only the plug-in's window keeps the processor, so the module's stop flag stays
// down: the editor's own closing flag ends the download within a second, at any stage.
TEST_F (UpdateEditor, ClosingOnlyTheWindowEndsTheDownloadWithinASecond)
{
    // fileStarted tells whether part of the body arrives, and so whether a temporary file should
    // exist when the window closes.
    const struct
    {
        const char* name;
        Behaviour behaviour;
        bool fileStarted;
    } cases[] = { { "silent after the headers", Behaviour::stallAfterHeaders, false },
                  { "silent mid-body", Behaviour::stallMidBody, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The first round uses the editor from SetUp; the next needs a new one, because each round
        // ends by destroying the harness.
        if (harness == nullptr)
            openEditor();

        LocalHttpsServer::Route stalling;
        stalling.behaviour = c.behaviour;
        send (serve (randomBytes (400000, 27), stalling));

        ASSERT_TRUE (runMessageLoopUntil ([&] { return BackgroundWorkers::running() > 0; }, 5000));
        // Mid-body, this ends at the first progress message. After the headers alone no progress
        // can come, so it runs the full 1.5 s and lets the request reach the silent stage.
        runMessageLoopUntil ([&] { return c.fileStarted && ! messages->ofType ("update-progress").empty(); }, 1500);
        EXPECT_EQ (temporary().existsAsFile(), c.fileStarted);

        // Unregisters while the web view still exists, as closing the window takes the view away.
        messages.reset();
        const auto closing = juce::Time::getMillisecondCounter();
        // Closes the window and leaves the processor alive, unlike the fixture's closeEditor().
        harness->closeEditor();
        // False when a worker still runs after 1000 ms; the loop keeps handling messages
        // meanwhile, as it would in a host.
        const auto ended = runMessageLoopUntil ([] { return BackgroundWorkers::running() == 0; }, 1000);

        EXPECT_TRUE (ended) << juce::Time::getMillisecondCounter() - closing << " ms";
        EXPECT_FALSE (temporary().exists());
        // Only now does the processor go, after the worker's end has been checked without its
        // help.
        harness.reset();
    }
}
