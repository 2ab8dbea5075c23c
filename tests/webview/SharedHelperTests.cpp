#include "webview/SharedHelper.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
namespace Protocol = ruvo::HelperProtocol;
using ruvo::SharedHelper;
using Problem = ruvo::WebViewDiagnosis::Problem;

// A stand-in for the helper across the same process boundary: every command comes back to its
// view as a "page loaded" event "<command type><body>". "L die" ends it, "L fail" first says a
// start failure for the whole helper, "L stray" answers for a view nobody opened, "L ask" posts
// a page message.
constexpr const char* standInSource = R"py(#!/usr/bin/python3
import os, struct, sys

events = os.fdopen(4, "wb")
commands = os.fdopen(3, "rb")

def send(kind, view, body):
    events.write(struct.pack("<IBI", len(body), ord(kind), view) + body)
    events.flush()

while True:
    header = commands.read(9)
    if len(header) < 9:
        sys.exit(0)
    length, kind, view = struct.unpack("<IBI", header)
    body = commands.read(length)
    if body == b"fail":
        send("F", 0, b"no-display")
    if body in (b"die", b"fail"):
        sys.exit(4)
    if body == b"stray":
        send("P", view + 1000, b"stray")
    if body == b"ask":
        send("M", view, b'{"eventId":"asked","payload":1}')
    send("P", view, bytes([kind]) + body)
)py";

struct Heard
{
    std::vector<std::string> frames; // "<type><body>"
    std::vector<juce::String> pageEvents;
    std::vector<std::pair<std::optional<Problem>, int>> ends;
};

class SharedHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.getFile().createDirectory();
        standIn = folder.getFile().getChildFile ("stand-in-helper");
        ASSERT_TRUE (standIn.replaceWithText (standInSource, false, false, "\n"));
        ASSERT_TRUE (standIn.setExecutePermission (true));
    }

    std::unique_ptr<SharedHelper::View> open (Heard& heard, const juce::File& profile, unsigned long socket = 42)
    {
        SharedHelper::Client client;
        client.frame = [&heard] (Protocol::FrameType type, std::string body)
        { heard.frames.push_back (std::string (1, (char) type) + body); };
        client.pageEvent = [&heard] (ruvo::NativeIntegration::PageEvent event)
        { heard.pageEvents.push_back (event.eventId); };
        client.helperEnded = [&heard] (std::optional<Problem> problem, int status)
        { heard.ends.emplace_back (problem, status); };
        return SharedHelper::openView (standIn, profile, socket, "1.5000", std::move (client));
    }

    juce::File profile (const char* name) const { return folder.getFile().getChildFile (name); }

    static bool heardFrame (const Heard& heard, const std::string& frame)
    {
        return std::find (heard.frames.begin(), heard.frames.end(), frame) != heard.frames.end();
    }

    juce::TemporaryFile folder;
    juce::File standIn;
};

// Views of one profile share one process and hear only their own frames; another profile has a
// helper of its own. A closed view hears nothing more, and the helper goes with the last view.
TEST_F (SharedHelperTest, ViewsOfOneProfileShareAProcessAndHearOnlyTheirOwnFrames)
{
    Heard a, b, other;
    auto viewA = open (a, profile ("p"), 7);
    auto viewB = open (b, profile ("p"), 8);
    auto viewOther = open (other, profile ("q"), 9);
    ASSERT_TRUE (viewA != nullptr && viewB != nullptr && viewOther != nullptr);

    EXPECT_EQ (viewA->getProcessId(), viewB->getProcessId());
    EXPECT_NE (viewA->getProcessId(), viewOther->getProcessId());
    EXPECT_NE (viewA->getId(), viewB->getId());
    EXPECT_EQ (SharedHelper::viewsServedFor (standIn, profile ("p")), 2);

    viewA->send (Protocol::FrameType::loadUrl, "a");
    viewB->send (Protocol::FrameType::loadUrl, "b");
    viewB->send (Protocol::FrameType::loadUrl, "stray");
    viewA->send (Protocol::FrameType::loadUrl, "ask");
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return a.frames.size() == 3 && b.frames.size() == 3; }));

    EXPECT_EQ (a.frames, (std::vector<std::string> { "PO7 1.5000", "PLa", "PLask" }));
    EXPECT_EQ (b.frames, (std::vector<std::string> { "PO8 1.5000", "PLb", "PLstray" }));
    EXPECT_EQ (a.pageEvents, (std::vector<juce::String> { "asked" }));
    EXPECT_TRUE (b.pageEvents.empty());

    // What the helper still sends for a closed view is dropped; the others work on.
    const auto helper = viewA->getProcessId();
    viewA.reset();
    viewB->send (Protocol::FrameType::loadUrl, "after");
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return heardFrame (b, "PLafter"); }));
    EXPECT_EQ (a.frames.size(), 3u);
    EXPECT_EQ (SharedHelper::viewsServedFor (standIn, profile ("p")), 1);

    viewB.reset();
    EXPECT_EQ (SharedHelper::viewsServedFor (standIn, profile ("p")), 0);
    EXPECT_TRUE (a.ends.empty() && b.ends.empty());

    Heard again;
    auto next = open (again, profile ("p"));
    ASSERT_NE (next, nullptr);
    EXPECT_NE (next->getProcessId(), helper);
    next->send (Protocol::FrameType::loadUrl, "x");
    EXPECT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return heardFrame (again, "PLx"); }));
}

// A helper that ends by itself ends every view in it once, with what it said for all of them;
// a view opened afterwards gets a new helper. The ended helper's views close without harm.
TEST_F (SharedHelperTest, AHelpersEndReachesEveryViewOnceAndTheNextViewGetsANewOne)
{
    struct Case
    {
        const char* command;
        std::optional<Problem> problem;
    };

    for (const auto& c : { Case { "die", std::nullopt }, Case { "fail", Problem::noDisplay } })
    {
        SCOPED_TRACE (c.command);
        Heard a, b;
        auto viewA = open (a, profile ("p"));
        auto viewB = open (b, profile ("p"));
        ASSERT_TRUE (viewA != nullptr && viewB != nullptr);
        const auto helper = viewA->getProcessId();

        viewA->send (Protocol::FrameType::loadUrl, c.command);
        ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return a.ends.size() == 1 && b.ends.size() == 1; }));
        ruvo::test::runMessageLoopUntil ([] { return false; }, 100);

        for (const auto* heard : { &a, &b })
        {
            ASSERT_EQ (heard->ends.size(), 1u);
            EXPECT_EQ (heard->ends[0].first, c.problem);
            EXPECT_EQ (heard->ends[0].second, 4);
        }

        Heard later;
        auto viewLater = open (later, profile ("p"));
        ASSERT_NE (viewLater, nullptr);
        EXPECT_NE (viewLater->getProcessId(), helper);
        viewLater->send (Protocol::FrameType::loadUrl, "x");
        ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return heardFrame (later, "PLx"); }));
        EXPECT_TRUE (later.ends.empty());

        viewA.reset();
        viewB.reset();
        viewLater.reset();
    }
}
} // namespace
