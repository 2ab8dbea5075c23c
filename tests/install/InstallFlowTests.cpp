// "plugins-status" and "install-plugins" as the page sends them to the editor, with the outcome
// dialog on a private X display and the browser an xdg-open stand-in.
#include "DialogDriver.h"

#include "flow/BackgroundWorkers.h"
#include "flow/FakeFlowServices.h"
#include "install/InstallWithFeedback.h"
#include "plugin/DesktopStandIns.h"
#include "plugin/EditorHarness.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

using ruvo::test::DialogDriver;
using ruvo::test::EditorHarness;
using ruvo::test::FakeFlowServices;

namespace
{
// Expected texts are compared character by character with what the page gets, so key order and the
// space after each colon and comma matter as much as the values.
const juce::String emptyStatus =
    R"({"bundled": false, "version": "", "vst3": false, "au": false, "installedVersion": "", "upToDate": false})";
const juce::String statusMessage = R"({"type": "plugins-status", "payload": )" + emptyStatus + "}";
// The status object sits inside the payload here, next to the error; of the two closing braces,
// the first ends the payload and the second the message.
const juce::String installedMessage =
    R"({"type": "plugins-installed", "payload": {"ok": false, "error": "Plugins are installed by the Ruvo installer on this system.", "status": )" +
    emptyStatus + "}}";
// Starts from a juce::String so that + joins text; two plain literals could not be added.
const juce::String downloadPage = juce::String ("https://") + RUVO_DOWNLOAD_PAGE_HOST + "/download#other";

/** Every message the page receives, including those that arrive after its call returned. */
struct PageInbox : ruvo::WebBrowserComponent::ScriptObserver
{
    // Registers itself with the harness's web view, so the harness has to be declared before the
    // inbox and outlive it.
    explicit PageInbox (EditorHarness& h)
        : harness (h)
    {
        harness.getWebView()->addScriptObserver (this);
    }

    ~PageInbox() override
    {
        // The web view may already be gone by now, and then there is nothing left to unregister
        // from.
        if (harness.getWebView() != nullptr)
            harness.getWebView()->removeScriptObserver (this);
    }

    void scriptEvaluated (const juce::String& script) override
    {
        // Scripts that carry no page message, such as the one that completes a page's call, are
        // dropped, so the tests can compare the list with replies alone.
        if (const auto message = ruvo::test::pageMessageOf (script))
            messages.add (*message);
    }

    EditorHarness& harness;
    juce::StringArray messages;
};

class InstallFlow : public ruvo::test::DialogTest
{
protected:
    // Satisfied by count or more dialogs, so it cannot show that there is only one; tests that
    // need that check the exact size afterwards, usually after settle().
    static bool waitForDialogs (int count)
    {
        return ruvo::test::runMessageLoopUntil ([count] { return DialogDriver::openDialogs().size() >= count; });
    }

    // The condition is never true, so the message loop runs for the whole time. This gives an
    // unwanted late reply or second dialog the chance to turn up before a test asserts that there
    // is none.
    static void settle (int ms = 400)
    {
        ruvo::test::runMessageLoopUntil ([] { return false; }, ms);
    }
};

TEST_F (InstallFlow, StatusIsAnsweredInTheStandaloneWhateverThePayload)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);

    // The payload is missing, empty, null, a string, an array, and lastly an object claiming a
    // bundled version 9.9. All get the same statusMessage, so nothing the page claims may leak
    // into the answer.
    const char* messages[] = {
        R"({"type":"plugins-status"})",
        R"({"type":"plugins-status","payload":{}})",
        R"({"type":"plugins-status","payload":null})",
        R"({"type":"plugins-status","payload":"vst3"})",
        R"({"type":"plugins-status","payload":[true]})",
        R"({"type":"plugins-status","payload":{"bundled":true,"vst3":true,"version":"9.9"}})",
    };

    int resultId = 0;

    for (const auto* message : messages)
    {
        SCOPED_TRACE (message);
        // Two scripts are expected: the status message first, then the completion of the page's
        // call. The ASSERT also keeps scripts[0] valid below.
        const auto scripts = harness.send (message, ++resultId);
        // Answered at once, before the page's call completes.
        ASSERT_EQ (scripts.size(), 2) << scripts.joinIntoString ("\n");
        EXPECT_EQ (ruvo::test::pageMessageOf (scripts[0]).value_or ("<not a page message>"), statusMessage);
    }
}

TEST_F (InstallFlow, OtherFormatsNeitherAnswerNorStartAnything)
{
    // Each plugin format gets a fresh editor and inbox, so a message or dialog is traced to the
    // wrapper that caused it.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE ((int) wrapper);
        EditorHarness harness (wrapper);
        PageInbox inbox (harness);
        harness.send (R"({"type":"plugins-status"})", 1);
        harness.send (R"({"type":"install-plugins"})", 2);
        harness.send (R"({"type":"install-plugins","payload":{}})", 3);
        // Install outcomes arrive later through the message loop, so checking straight after
        // send() would pass even if one were on its way.
        settle();
        EXPECT_TRUE (inbox.messages.isEmpty()) << inbox.messages.joinIntoString ("\n");
        EXPECT_TRUE (DialogDriver::openDialogs().isEmpty());
    }
}

TEST_F (InstallFlow, ReplyArrivesWhileTheDialogIsOpen)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    PageInbox inbox (harness);

    // Nothing is sent at once: only the page's call completes.
    EXPECT_EQ (harness.send (R"({"type":"install-plugins","payload":{"force":true}})", 1).size(), 1);
    // Waits for the reply, not for the dialog; the dialog checks that follow do not wait, so the
    // dialog must already be up when the reply is seen.
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return ! inbox.messages.isEmpty(); }));

    EXPECT_EQ (inbox.messages, juce::StringArray (installedMessage));
    const auto dialogs = DialogDriver::openDialogs();
    ASSERT_EQ (dialogs.size(), 1);
    auto* dialog = dialogs[0];
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dialog->getName(), "The plugin wasn't installed");
    EXPECT_EQ (dialog->getDescription(), "The plugin wasn't installed. Plugins are installed by the Ruvo installer on "
                                         "this system.\n\nYou can also install it from the download page, under "
                                         "Other ways to install.");
    // The order counts beyond the looks: the browser test below clicks these buttons by index, 0
    // to open the page and 1 to close.
    ASSERT_EQ (dialog->getNumButtons(), 2);
    EXPECT_EQ (dialog->getButton (0)->getButtonText(), "Open download page");
    EXPECT_EQ (dialog->getButton (1)->getButtonText(), "Close");
}

// One dialog per editor: a request while it is open brings it to the front and is answered too.
TEST_F (InstallFlow, RepeatedRequestsKeepOneDialogAndGetEveryReply)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    PageInbox inbox (harness);
    harness.send (R"({"type":"install-plugins"})", 1);
    harness.send (R"({"type":"install-plugins"})", 2);

    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return inbox.messages.size() >= 2; }));
    // Both replies are in, but a second dialog could still be opening; the time given here makes
    // the count of one meaningful.
    settle();
    EXPECT_EQ (inbox.messages, juce::StringArray (installedMessage, installedMessage));
    ASSERT_EQ (DialogDriver::openDialogs().size(), 1);
    // Kept to compare by address later, so that closing this dialog and opening another would not
    // pass as keeping it.
    auto* dialog = DialogDriver::openDialogs()[0];
    ASSERT_TRUE (DialogDriver::waitUntilFocused (*dialog));

    // A later request while it is open: the same dialog, with the keys.
    harness.send (R"({"type":"install-plugins"})", 3);
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return inbox.messages.size() >= 3; }));
    settle();
    EXPECT_EQ (DialogDriver::openDialogs(), juce::Array<RuvoPlugins::RuvoDialog*> (dialog));
    EXPECT_TRUE (DialogDriver::waitUntilFocused (*dialog));

    // Once it is closed, the next request opens a new one.
    ASSERT_TRUE (DialogDriver::pressKey ("Escape"));
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));
    // The reply count is read as soon as the dialog shows, without a further wait, so the fourth
    // reply must have come by then.
    harness.send (R"({"type":"install-plugins"})", 4);
    ASSERT_TRUE (waitForDialogs (1));
    EXPECT_EQ (inbox.messages.size(), 4);
}

// A flood of requests with one Escape: every request answered, and the loop free again in
// seconds, not the minute that a dialog per request and its restacking cost.
TEST_F (InstallFlow, AFloodOfRequestsAndOneEscapeLeaveTheLoopFree)
{
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    PageInbox inbox (harness);
    // The clock starts before the first request, so the limit below covers sending, all replies,
    // focusing and closing. The unsigned difference stays right even if the counter wraps.
    const auto started = juce::Time::getMillisecondCounter();

    for (int i = 1; i <= 100; ++i)
        harness.send (R"({"type":"install-plugins"})", i);

    // This wait may last longer than the 20 seconds allowed at the end, so a slow run still gets
    // to report how many replies came.
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return inbox.messages.size() >= 100; }, 60000))
        << inbox.messages.size() << " replies";
    ASSERT_EQ (DialogDriver::openDialogs().size(), 1);
    ASSERT_TRUE (DialogDriver::waitUntilFocused (*DialogDriver::openDialogs()[0]));
    ASSERT_TRUE (DialogDriver::pressKey ("Escape"));
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));

    // Generous for a loaded machine: the point is seconds against minutes.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
    // Compares the whole list, so a missing, extra or different reply among the hundred fails, not
    // just a wrong count.
    EXPECT_EQ (inbox.messages,
               []
               {
                   juce::StringArray all;

                   for (int i = 0; i < 100; ++i)
                       all.add (installedMessage);

                   return all;
               }());
}

TEST_F (InstallFlow, ClosedEditorGetsNoReplyButTheDialogShows)
{
    // Held by pointer so that the editor can be destroyed in the middle of the test, while the
    // request is still under way.
    auto processorOnly = std::make_unique<EditorHarness> (juce::AudioProcessor::wrapperType_Standalone);
    processorOnly->send (R"({"type":"install-plugins"})", 1);
    // The editor (and its page) goes before the worker's outcome reaches the message thread.
    processorOnly.reset();

    ASSERT_TRUE (waitForDialogs (1));
    settle();
    EXPECT_EQ (DialogDriver::openDialogs().size(), 1);
}

TEST_F (InstallFlow, OutcomeIsShownAndReportedWhateverTheWorkerAndCompletion)
{
    struct Case
    {
        const char* name;
        bool workerStarts, withCompletion;
        const char* error;
    };

    // An empty error in the last case is never compared, since without a completion there is no
    // result to look at.
    const Case cases[] = {
        { "worker", true, true, "Plugins are installed by the Ruvo installer on this system." },
        // The page waits for an answer, so a worker that never ran must still give one.
        { "no worker", false, true, "The installation could not be started." },
        { "no completion", true, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Shared with the completion, so a call that came after this round had ended would still
        // write to a living vector.
        auto reported = std::make_shared<std::vector<RuvoPlugins::Result>>();
        FakeFlowServices fake;
        // Through the product's worker mechanism, which also keeps a thread that ends at once
        // from deleting itself under the framework's launch.
        fake.workersStart = c.workerStarts;
        const auto services = fake.services();

        // Stays empty in the case without a completion; installWithFeedback must cope with that
        // and still show its dialog.
        std::function<void (const RuvoPlugins::Result&)> completion;

        if (c.withCompletion)
            completion = [reported] (const RuvoPlugins::Result& result) { reported->push_back (result); };

        RuvoPlugins::installWithFeedback (completion, services);
        EXPECT_TRUE (reported->empty()); // never at once
        ASSERT_TRUE (waitForDialogs (1));
        // Leaves time for a second report, so the size check catches a completion that is called
        // twice. It must be an ASSERT, because front() on an empty vector is undefined.
        settle (100);

        ASSERT_EQ (reported->size(), c.withCompletion ? 1u : 0u);

        if (c.withCompletion)
        {
            EXPECT_FALSE (reported->front().ok);
            EXPECT_EQ (reported->front().error, c.error);
        }

        // Closes the dialog without a button, and the next round waits until it is gone; a
        // leftover would satisfy waitForDialogs (1) before the new dialog existed.
        DialogDriver::openDialogs()[0]->exitModalState (0);
        ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));
    }
}

TEST_F (InstallFlow, OnlyOpenDownloadPageOpensTheBrowser)
{
    // Takes the place of xdg-open and records its calls, so no real browser starts and the address
    // can be checked.
    const ruvo::test::DesktopStandIns standIns;
    standIns.install ("xdg-open");

    struct Case
    {
        const char* how;
        int button; // clicked, or -1 to press the key
        const char* key;
        bool opens;
    };

    const Case cases[] = {
        { "Return", -1, "Return", true },
        { "click on Open download page", 0, "", true },
        { "Escape", -1, "Escape", false },
        { "click on Close", 1, "", false },
    };

    // One editor serves all the cases, so each also shows that a new request works after the
    // previous dialog was closed in a different way.
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        // Recorded calls add up across the cases, so each compares with its own starting count:
        // Return goes from 0 to 1, the first click from 1 to 2, and Escape and Close stay at 2.
        const auto before = standIns.calls().size();
        harness.send (R"({"type":"install-plugins"})", 1);
        ASSERT_TRUE (waitForDialogs (1));
        auto* dialog = DialogDriver::openDialogs()[0];
        // A key press names no dialog and goes to whatever has the focus, so it must not be sent
        // before this dialog has it.
        ASSERT_TRUE (DialogDriver::waitUntilFocused (*dialog));

        if (c.button >= 0)
            ASSERT_TRUE (DialogDriver::click (*dialog->getButton (c.button)));
        else
            ASSERT_TRUE (DialogDriver::pressKey (c.key));

        ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));

        if (c.opens)
        {
            ASSERT_TRUE (standIns.waitForCalls (before + 1));
        }

        // Waits a little even when a call was already seen, to catch a late one after Escape or
        // Close, or a second one after a single click.
        const auto calls = standIns.callsAfterGrace();
        ASSERT_EQ (calls.size(), before + (c.opens ? 1 : 0));

        for (const auto& call : calls)
            EXPECT_EQ (call, (ruvo::test::DesktopStandIns::Call { "xdg-open", { downloadPage } }));
    }

    // Pins the end of the expected address itself, whatever host the build puts in the middle.
    EXPECT_TRUE (downloadPage.endsWith ("/download#other"));
}
} // namespace
