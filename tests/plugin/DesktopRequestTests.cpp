// "open-url" and "reveal" as the page sends them, with stand-ins for the desktop's programs.
#include "DesktopStandIns.h"
#include "EditorHarness.h"

#include "flow/DesktopLauncher.h"
#include "plugin/DesktopRequests.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using ruvo::test::DesktopStandIns;
using ruvo::test::EditorHarness;
using Call = DesktopStandIns::Call;
using Calls = std::vector<Call>;

namespace
{
juce::String message (const char* type, const juce::var& payload)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", type);
    o->setProperty ("payload", payload);
    return juce::JSON::toString (juce::var (o), true);
}

juce::var withField (const char* key, const juce::var& value) { return ruvo::test::makeObject ({ { key, value } }); }

/** Sends every case, then a last request that surely opens something, and returns what was
    opened once that last one has shown up (requests run in order, so the others had their
    chance first).
*/
Calls openedFor (EditorHarness& harness, const DesktopStandIns& standIns, const juce::StringArray& messages,
                 size_t expectedCount, const juce::String& sentinelMessage)
{
    int resultId = 0;

    for (const auto& text : messages)
    {
        SCOPED_TRACE (text);
        const auto scripts = harness.send (text, ++resultId);
        // Neither request has a reply: only the completion of the call comes back.
        EXPECT_EQ (scripts.size(), 1) << scripts.joinIntoString ("\n");
    }

    harness.send (sentinelMessage, ++resultId);
    EXPECT_TRUE (standIns.waitForCalls (expectedCount + 1));
    return standIns.callsAfterGrace();
}
} // namespace

TEST (DesktopRequests, OpenUrlOpensOnlyAllowedAddresses)
{
    DesktopStandIns standIns;
    standIns.install ("xdg-open");
    EditorHarness harness (juce::AudioProcessor::wrapperType_VST3);

    const auto marker = standIns.folder().getChildFile ("ran").getFullPathName();
    const juce::String crafted =
        "https://x.example/$(touch " + marker + ")`touch " + marker + "`\"; touch " + marker + "; \"";

    struct Case
    {
        juce::var payload;
        juce::String opened; // empty: nothing may open
    };

    const Case cases[] = {
        { "https://example.com/a?b=c#d", "https://example.com/a?b=c#d" },
        { withField ("url", "https://example.com/object"), "https://example.com/object" },
        { "http://localhost:5173/dev", "http://localhost:5173/dev" },
        { withField ("url", crafted), crafted },
        // The string form wins over a field; an object without "url" reads as empty.
        { withField ("href", "https://example.com/href"), {} },
        { withField ("url", 5), {} },
        { withField ("url", withField ("url", "https://example.com/nested")), {} },
        { "http://example.com/", {} },
        { "HTTPS://example.com/", {} },
        { " https://example.com/", {} },
        { "file:///etc/passwd", {} },
        { "javascript:alert(1)", {} },
        { "", {} },
        { juce::var(), {} },
        { juce::Array<juce::var> { "https://example.com/array" }, {} },
    };

    juce::StringArray messages;
    Calls expected;

    for (const auto& c : cases)
    {
        messages.add (message ("open-url", c.payload));

        if (c.opened.isNotEmpty())
            expected.push_back ({ "xdg-open", { c.opened } });
    }

    const juce::String sentinel = "https://example.com/last";
    expected.push_back ({ "xdg-open", { sentinel } });

    EXPECT_EQ (openedFor (harness, standIns, messages, expected.size() - 1, message ("open-url", sentinel)),
               ruvo::test::sortedCalls (expected));
    EXPECT_FALSE (juce::File (marker).exists());
}

TEST (DesktopRequests, RevealShowsOnlyExistingItemsByAbsolutePath)
{
    DesktopStandIns standIns;
    standIns.install ("xdg-open");
    standIns.install ("gdbus", 0);
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);

    const auto folder = standIns.folder().getChildFile ("library $(touch x) \"q\"");
    const auto file = folder.getChildFile ("take 1.wav");
    folder.createDirectory();
    file.replaceWithText ("");

    // A relative path must not be resolved against the working folder, even where it exists.
    const auto savedWorkingFolder = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();

    struct Case
    {
        juce::var payload;
        juce::File shown; // non-existent: nothing may be shown
    };

    const Case cases[] = {
        { file.getFullPathName(), file },
        { withField ("path", folder.getFullPathName()), folder },
        { folder.getFullPathName() + "/", folder },
        { "take 1.wav", {} },
        { "./take 1.wav", {} },
        { withField ("path", "take 1.wav"), {} },
        { "~", {} },
        { folder.getChildFile ("missing.wav").getFullPathName(), {} },
        { withField ("file", file.getFullPathName()), {} },
        { withField ("path", 5), {} },
        { "", {} },
        { juce::var(), {} },
    };

    juce::StringArray messages;
    Calls expected;

    for (const auto& c : cases)
    {
        messages.add (message ("reveal", c.payload));

        if (c.shown != juce::File())
            expected.push_back ({ "gdbus", {} });
    }

    const auto calls = openedFor (harness, standIns, messages, expected.size(), message ("reveal", "/"));
    savedWorkingFolder.setAsCurrentWorkingDirectory();

    // What each call showed is the address in its item list.
    juce::StringArray shown;

    for (const auto& call : calls)
    {
        EXPECT_EQ (call.program, "gdbus");
        shown.add (call.args[10]);
    }

    shown.sort (false);
    juce::StringArray expectedShown { "['" + DesktopLauncher::fileUri (file) + "']",
                                      "['" + DesktopLauncher::fileUri (folder) + "']",
                                      "['" + DesktopLauncher::fileUri (folder) + "']", "['file:///']" };
    expectedShown.sort (false);
    EXPECT_EQ (shown.joinIntoString ("\n"), expectedShown.joinIntoString ("\n"));
    EXPECT_FALSE (folder.getSiblingFile ("x").exists());
}

// A page asking again and again cannot start processes without bound: a few launches run at
// once, a burst beyond them waits up to a small queue and the rest is dropped. Afterwards
// launches start again.
TEST (DesktopRequests, ABurstOfRevealsStartsAFewProgramsAtATime)
{
    DesktopStandIns standIns;
    EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);

    // A file manager that takes half a second to answer; the log shows how many ran at once.
    const auto log = standIns.folder().getChildFile ("log");
    const auto gdbus = standIns.folder().getChildFile ("bin").getChildFile ("gdbus");
    ASSERT_TRUE (gdbus.replaceWithText ("#!/bin/sh\necho start >> '" + log.getFullPathName() +
                                            "'\nsleep 0.5\necho end >> '" + log.getFullPathName() + "'\n",
                                        false, false, "\n"));
    ASSERT_TRUE (gdbus.setExecutePermission (true));

    const auto item = standIns.folder().getChildFile ("take.wav");
    item.replaceWithText ("");
    int resultId = 0;

    for (int i = 0; i < 300; ++i)
        harness.send (message ("reveal", item.getFullPathName()), ++resultId);

    // Everything accepted has run once the log stops growing.
    juce::String before;

    do
    {
        before = log.loadFileAsString();
        juce::Thread::sleep (1500);
    } while (log.loadFileAsString() != before);

    const auto lines = juce::StringArray::fromLines (log.loadFileAsString().trim());
    int atOnce = 0, most = 0, started = 0;

    for (const auto& line : lines)
    {
        if (line == "start")
        {
            ++started;
            most = std::max (most, ++atOnce);
        }
        else
        {
            --atOnce;
        }
    }

    const auto inFlight = DesktopLauncher::maxLaunchesInFlight();
    EXPECT_GE (started, inFlight);
    EXPECT_LE (started, inFlight + 16);
    EXPECT_LE (most, inFlight);
    EXPECT_EQ (atOnce, 0);

    // Nothing is left holding a place.
    harness.send (message ("reveal", item.getFullPathName()), ++resultId);
    EXPECT_TRUE (ruvo::test::runMessageLoopUntil (
        [&] { return juce::StringArray::fromLines (log.loadFileAsString().trim()).size() == lines.size() + 2; },
        10000));
}
