#include "webview/HelperProcess.h"
#include "webview/HelperReaper.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
namespace Protocol = ruvo::HelperProtocol;
using ruvo::HelperProcess;

// A stand-in for the helper, across the same process boundary: it speaks the frame protocol on
// fds 3 and 4 and behaves as its first argument says.
constexpr const char* standInSource = R"py(#!/usr/bin/python3
import os, signal, struct, sys, time

mode = sys.argv[1]
events = os.fdopen(4, "wb")

def send(kind, body, view=1):
    events.write(struct.pack("<IBI", len(body), ord(kind), view) + body)
    events.flush()

def frames():
    commands = os.fdopen(3, "rb")
    while True:
        header = commands.read(9)
        if len(header) < 9:
            return
        length, kind, view = struct.unpack("<IBI", header)
        yield chr(kind), view, commands.read(length)

if mode == "echo":
    send("M", " ".join(sys.argv[2:]).encode())
    send("M", os.environ.get("GDK_BACKEND", "").encode())
    send("M", " ".join(sorted(os.listdir("/proc/self/fd"), key=int)).encode())
    for kind, view, body in frames():
        send("M", kind.encode() + body, view)
elif mode == "crash":
    send("P", b"before")
    os.kill(os.getpid(), signal.SIGSEGV)
elif mode == "garbage":
    events.write(b"\0\0\0\0?\0\0\0\0")
    events.flush()
    time.sleep(30)
elif mode == "dies-while-reading":
    # Takes the start of a large frame, then goes away with the rest still being written.
    os.read(3, 65536)
    os._exit(0)
elif mode == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    os.close(3)
    send("P", b"ready")
    time.sleep(60)
)py";

class HelperProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standIn = folder.getFile().getChildFile ("stand-in-helper");
        folder.getFile().createDirectory();
        ASSERT_TRUE (standIn.replaceWithText (standInSource, false, false, "\n"));
        ASSERT_TRUE (standIn.setExecutePermission (true));
    }

    std::unique_ptr<HelperProcess> start (const juce::StringArray& arguments)
    {
        return HelperProcess::start (
            standIn, arguments,
            [this] (Protocol::Frame&& frame)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                frames.push_back (std::move (frame));
            },
            [this]
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++endings;
            });
    }

    bool waitFor (std::function<bool()> condition, int timeoutMs = 10000)
    {
        return ruvo::test::runMessageLoopUntil (
            [&]
            {
                const std::lock_guard<std::mutex> lock (mutex);
                return condition();
            },
            timeoutMs);
    }

    juce::TemporaryFile folder;
    juce::File standIn;
    std::mutex mutex;
    std::vector<Protocol::Frame> frames;
    int endings = 0;
};

// What goes in comes out in order, the large frame whole, with only our two pipes inherited and
// GDK held to X11.
TEST_F (HelperProcessTest, FramesCrossBothPipesInOrder)
{
    auto helper = start ({ "echo", "--socket=42", "--profile=/x y" });
    ASSERT_NE (helper, nullptr);

    const std::string large (3 * 1024 * 1024 + 17, 'z');
    helper->send (7, Protocol::FrameType::loadUrl, "http://127.0.0.1:1/");
    helper->send (7, Protocol::FrameType::evaluate, large);
    helper->send (7, Protocol::FrameType::addUserScript, "");

    ASSERT_TRUE (waitFor ([&] { return frames.size() >= 6; }));
    std::lock_guard<std::mutex> lock (mutex);
    EXPECT_EQ (frames[0].body, "--socket=42 --profile=/x y");
    EXPECT_EQ (frames[1].body, "x11");
    EXPECT_EQ (frames[2].body, "0 1 2 3 4 5"); // our pipes, and the listing's own descriptor
    EXPECT_EQ (frames[3].body, "Lhttp://127.0.0.1:1/");
    EXPECT_EQ (frames[3].viewId, 7u);
    EXPECT_EQ (frames[4].body, "E" + large);
    EXPECT_EQ (frames[5].body, "U");
    EXPECT_EQ (endings, 0);
}

// Frames are handled on the message thread as they come; what is sent while handling them leaves
// afterwards, in the order it was sent, behind what was sent before.
TEST_F (HelperProcessTest, FramesArriveOnTheMessageThreadAndTheirRepliesKeepTheirOrder)
{
    std::vector<std::string> bodies;
    bool allOnMessageThread = true;
    std::unique_ptr<HelperProcess> helper;
    helper = HelperProcess::start (
        standIn, { "echo" },
        [&] (Protocol::Frame&& frame)
        {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            bodies.push_back (frame.body);

            // The first of the stand-in's three greetings is answered with a large and a small
            // command; the echoes of both come back in that order.
            if (bodies.size() == 1)
            {
                helper->send (7, Protocol::FrameType::evaluate, std::string (3 * 1024 * 1024, 'r'));
                helper->send (7, Protocol::FrameType::loadUrl, "second");
            }
        },
        [] {});
    ASSERT_NE (helper, nullptr);
    helper->send (7, Protocol::FrameType::addUserScript, "before");

    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return bodies.size() >= 6; }));
    EXPECT_TRUE (allOnMessageThread);
    EXPECT_EQ (bodies[3], "Ubefore");
    EXPECT_EQ (bodies[4], "E" + std::string (3 * 1024 * 1024, 'r'));
    EXPECT_EQ (bodies[5], "Lsecond");
}

// The editor may go away while it handles a frame (a page's call hides it): the helper's frames
// stop there, and nothing touches what was deleted.
TEST_F (HelperProcessTest, AFrameCallbackMayDeleteItsHelper)
{
    int framesSeen = 0;
    std::unique_ptr<HelperProcess> helper;
    helper = HelperProcess::start (
        standIn, { "echo" },
        [&] (Protocol::Frame&&)
        {
            ++framesSeen;
            helper.reset();
        },
        [] {});
    ASSERT_NE (helper, nullptr);
    const auto pid = helper->getProcessId();

    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return helper == nullptr; }));
    ruvo::test::runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_EQ (framesSeen, 1);
    EXPECT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return kill (pid, 0) == -1 && errno == ESRCH; }, 8000));
}

TEST_F (HelperProcessTest, TheEndIsReportedOnceAfterTheLastFrame)
{
    struct Case
    {
        const char* mode;
        std::size_t framesBefore;
    };

    for (const auto& c : { Case { "crash", 1 }, Case { "garbage", 0 } })
    {
        SCOPED_TRACE (c.mode);
        {
            std::lock_guard<std::mutex> lock (mutex);
            frames.clear();
            endings = 0;
        }

        auto helper = start ({ c.mode });
        ASSERT_NE (helper, nullptr);
        ASSERT_TRUE (waitFor ([&] { return endings > 0; }));
        helper.reset(); // reaps it, killing the one that broke the protocol

        std::lock_guard<std::mutex> lock (mutex);
        EXPECT_EQ (frames.size(), c.framesBefore);
        EXPECT_EQ (endings, 1);
    }
}

bool isReaped (pid_t pid) { return kill (pid, 0) == -1 && errno == ESRCH; }

// Hiding or closing the editor deletes its helper on the message thread: that must come back at
// once however the helper behaves, and the helper must still be ended and reaped afterwards.
TEST_F (HelperProcessTest, DeletingReturnsAtOnceAndTheHelperIsStillEndedAndReaped)
{
    struct Case
    {
        const char* mode;
        bool stop; // wedged: SIGSTOP, with a large frame it will never read queued for it
    };

    for (const auto& c : { Case { "echo", false }, Case { "stubborn", false }, Case { "echo", true } })
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.stop ? " stopped" : ""));
        frames.clear();

        auto helper = start ({ c.mode });
        ASSERT_NE (helper, nullptr);
        ASSERT_TRUE (waitFor ([&] { return ! frames.empty(); }));
        const auto pid = helper->getProcessId();

        if (c.stop)
        {
            ASSERT_EQ (kill (pid, SIGSTOP), 0);
            helper->send (7, Protocol::FrameType::evaluate, std::string (8 * 1024 * 1024, 'x'));
            juce::Thread::sleep (50);
        }

        const auto started = juce::Time::getMillisecondCounterHiRes();
        helper.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 100.0);

        // EOF, 3 s, SIGTERM, 1 s, SIGKILL: reaped well inside this.
        EXPECT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return isReaped (pid); }, 8000));
    }

    EXPECT_EQ (ruvo::HelperReaper::pending(), 0);
}

// At unload the reaper's thread must not outlive the module: finishing ends even a wedged
// helper within its bound, reaped, and the reaper works again afterwards.
TEST_F (HelperProcessTest, FinishingTheReaperEndsPendingHelpersWithinItsBound)
{
    auto helper = start ({ "stubborn" });
    ASSERT_NE (helper, nullptr);
    ASSERT_TRUE (waitFor ([&] { return ! frames.empty(); }));
    const auto pid = helper->getProcessId();
    ASSERT_EQ (kill (pid, SIGSTOP), 0);
    helper.reset();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (ruvo::HelperReaper::finish());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, ruvo::HelperReaper::finishBoundMs + 500.0);
    EXPECT_TRUE (isReaped (pid));
    EXPECT_EQ (ruvo::HelperReaper::pending(), 0);

    frames.clear();
    auto next = start ({ "echo" });
    ASSERT_NE (next, nullptr);
    ASSERT_TRUE (waitFor ([&] { return ! frames.empty(); }));
    const auto nextPid = next->getProcessId();
    next.reset();
    EXPECT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return isReaped (nextPid); }, 8000));
}

// A helper that dies while a large frame is being written to it must not raise SIGPIPE in our
// process, whose default action (which hosts keep) ends it. Run in a child process of its own
// that has the default action back, whatever the test runner does with SIGPIPE.
TEST_F (HelperProcessTest, AHelperDyingWhileAFrameIsWrittenRaisesNoSigpipe)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            std::signal (SIGPIPE, SIG_DFL);

            for (int round = 0; round < 3; ++round)
            {
                endings = 0;
                auto helper = start ({ "dies-while-reading" });

                if (helper == nullptr)
                    std::_Exit (2);

                for (int i = 0; i < 4; ++i)
                    helper->send (7, Protocol::FrameType::evaluate, std::string (8 * 1024 * 1024, 'x'));

                if (! waitFor ([&] { return endings > 0; }))
                    std::_Exit (3);

                // Sent after the end: dropped, still without a signal.
                helper->send (7, Protocol::FrameType::evaluate, std::string (1024 * 1024, 'y'));
                juce::Thread::sleep (50);
            }

            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (HelperProcessTest, AMissingExecutableStartsNothing)
{
    EXPECT_EQ (HelperProcess::start (folder.getFile().getChildFile ("absent"), {}, nullptr, nullptr), nullptr);
}
} // namespace
