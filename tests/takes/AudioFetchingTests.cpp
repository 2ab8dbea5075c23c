#include "LocalHttpServer.h"
#include "TakeTestSupport.h"

#include "takes/AudioFetching.h"

#include <gtest/gtest.h>

namespace
{
using Behaviour = ruvo::test::LocalHttpServer::Behaviour;
using ruvo::test::LocalHttpServer;

juce::MemoryBlock bytes (size_t size, char fill = 'x')
{
    return juce::MemoryBlock (std::string (size, fill).data(), size);
}

struct Timed
{
    bool ok = false;
    juce::MemoryBlock body;
    double seconds = 0;
};

Timed timedFetch (const juce::String& address, const FetchOptions& options = {})
{
    Timed result;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    result.ok = ruvo::test::onWorkerThread ([&] { return fetchToMemory (address, result.body, options); });
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return result;
}

class AudioFetching : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    LocalHttpServer server;
};

TEST_F (AudioFetching, ReturnsTheWholeBodyOfAGeneratedTake)
{
    ruvo::test::TempFolder temp;
    const auto take = ruvo::test::makeTone (temp.get(), "flac", 48000, 2, 2.0);
    server.serveFile ("/take.flac", take);

    const auto fetched = timedFetch (server.urlFor ("/take.flac"));

    EXPECT_TRUE (fetched.ok);
    EXPECT_EQ (fetched.body, ruvo::test::readWhole (take));
}

TEST_F (AudioFetching, UsesAnErrorPageAsItsBodyAndAnEmptyBodyAsEmpty)
{
    server.serve ("/empty", { 200, {}, Behaviour::complete });

    const auto missing = timedFetch (server.urlFor ("/missing.wav"));
    EXPECT_TRUE (missing.ok); // the status is not looked at; the decoder refuses the page
    EXPECT_TRUE (missing.body.toString().contains ("404 Not Found"));

    const auto empty = timedFetch (server.urlFor ("/empty"));
    EXPECT_TRUE (empty.ok);
    EXPECT_TRUE (empty.body.isEmpty());
}

TEST_F (AudioFetching, FollowsFiveRedirectsButNoMore)
{
    server.serve ("/take.wav", { 200, bytes (1000, 't'), Behaviour::complete });

    // /hop5 -> /hop4 -> ... -> /hop1 -> /take.wav: five redirects; /hop6 needs six.
    for (int hop = 1; hop <= 6; ++hop)
        server.serve ("/hop" + juce::String (hop),
                      { 302, {}, Behaviour::complete, hop == 1 ? "/take.wav" : "/hop" + juce::String (hop - 1) });

    const auto followed = timedFetch (server.urlFor ("/hop5"));
    EXPECT_TRUE (followed.ok);
    EXPECT_EQ (followed.body, bytes (1000, 't'));

    const auto tooMany = timedFetch (server.urlFor ("/hop6"));
    EXPECT_FALSE (tooMany.ok);
    EXPECT_TRUE (tooMany.body.isEmpty());
}

// A redirect may lead only where the page itself may point: an allowed address gave no licence to
// fetch plain http from another host (here 127.0.0.1, the same server under another name), or a
// file on this machine.
TEST_F (AudioFetching, RedirectsOnlyToAllowedAddresses)
{
    server.serve ("/take.wav", { 200, bytes (1000, 't'), Behaviour::complete });
    const auto port = server.urlFor ("").fromLastOccurrenceOf (":", false, false).getIntValue();
    const auto otherHost = "http://127.0.0.1:" + juce::String (port) + "/take.wav";

    const struct
    {
        const char* name;
        juce::String location;
        bool followed;
    } cases[] = {
        { "relative", "/take.wav", true },
        { "absolute localhost", server.urlFor ("/take.wav"), true },
        { "plain http to another host", otherHost, false },
        { "a file", "file:///etc/hostname", false },
        { "localhost as a user name", "http://localhost@127.0.0.1:" + juce::String (port) + "/take.wav", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.serve ("/hop", { 302, {}, Behaviour::complete, c.location });

        const auto fetched = timedFetch (server.urlFor ("/hop"));
        EXPECT_EQ (fetched.ok, c.followed);
        EXPECT_EQ (fetched.body, c.followed ? bytes (1000, 't') : juce::MemoryBlock());
    }
}

TEST_F (AudioFetching, NothingListeningFailsAtOnce)
{
    juce::StreamingSocket closed;
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto port = closed.getBoundPort();
    closed.close();

    const auto fetched = timedFetch ("http://localhost:" + juce::String (port) + "/take.wav");
    EXPECT_FALSE (fetched.ok);
    EXPECT_TRUE (fetched.body.isEmpty());
    EXPECT_LT (fetched.seconds, 5.0);
}

// A server that goes quiet, before or during the body, is given up on and nothing of what arrived
// is kept.
TEST_F (AudioFetching, StalledResponsesEndWithinTheTimeOut)
{
    server.serve ("/silent", { 200, bytes (100000), Behaviour::stallAfterHeaders });
    server.serve ("/half", { 200, bytes (100000), Behaviour::stallMidBody });
    server.serve ("/trickle-stop", { 200, bytes (400), Behaviour::stallMidBody });

    FetchOptions options;
    options.timeoutMs = 1000;

    const struct
    {
        const char* path;
        double seconds;
    } cases[] = { { "/silent", 8.0 }, { "/trickle-stop", 8.0 }, { "/half", 12.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto fetched = timedFetch (server.urlFor (c.path), options);
        EXPECT_FALSE (fetched.ok);
        EXPECT_TRUE (fetched.body.isEmpty());
        EXPECT_LT (fetched.seconds, c.seconds);
    }
}

// A slow server is waited for as long as something arrives within the bound: the wait for the
// answer is bounded like any other silence, not by the (shorter) time to connect, and pauses
// that add up to more than the bound are fine one by one. The bounds are shortened for the
// test; the defaults are a user's: 20 s to connect, 30 s without a byte.
TEST_F (AudioFetching, ASlowServerIsWaitedForWhileNoSilenceOutlastsTheBound)
{
    EXPECT_EQ (FetchOptions().connectTimeoutMs, 20000);
    EXPECT_EQ (FetchOptions().timeoutMs, 30000);

    const auto body = bytes (40000, 'b');
    server.serve ("/slow-start", { 200, body, Behaviour::complete, {}, 800 });
    server.serve ("/pauses", { 200, body, Behaviour::pausesInBody, {}, 700 });
    server.serve ("/too-slow-start", { 200, body, Behaviour::complete, {}, 1800 });
    server.serve ("/long-pause", { 200, body, Behaviour::pausesInBody, {}, 1800 });

    FetchOptions options;
    options.connectTimeoutMs = 300;
    options.timeoutMs = 1200;

    const struct
    {
        const char* path;
        bool ok;
    } cases[] = {
        { "/slow-start", true }, { "/pauses", true }, { "/too-slow-start", false }, { "/long-pause", false }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto fetched = timedFetch (server.urlFor (c.path), options);
        EXPECT_EQ (fetched.ok, c.ok);
        EXPECT_EQ (fetched.body, c.ok ? body : juce::MemoryBlock());

        if (! c.ok)
        {
            EXPECT_LT (fetched.seconds, 1.7); // given up at the bound, before the server goes on
        }
    }
}

// A server that sends a byte now and then never falls silent for long, so only the bound on
// the whole fetch ends it; a slow body that arrives within that bound is kept. The bound is
// shortened for the test; the default is an hour.
TEST_F (AudioFetching, ATricklingServerIsCutOffAtTheBoundOnTheWholeFetch)
{
    EXPECT_EQ (FetchOptions().maxDurationMs, 60 * 60 * 1000);

    server.serve ("/trickle", { 200, bytes (400), Behaviour::trickle, {}, 100 });
    server.serve ("/short-trickle", { 200, bytes (5), Behaviour::trickle, {}, 100 });

    FetchOptions options;
    options.timeoutMs = 1000;
    options.maxDurationMs = 1500;

    const struct
    {
        const char* path;
        bool ok;
    } cases[] = { { "/trickle", false }, { "/short-trickle", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto fetched = timedFetch (server.urlFor (c.path), options);
        EXPECT_EQ (fetched.ok, c.ok);
        EXPECT_EQ (fetched.body.getSize(), c.ok ? 5u : 0u);
        EXPECT_LT (fetched.seconds, 4.0); // the trickle alone would take 40 s
    }
}

TEST_F (AudioFetching, BodiesOverTheCapFailWhetherTheirLengthIsStatedOrNot)
{
    server.serve ("/stated", { 200, bytes (3 * 1024 * 1024), Behaviour::complete });
    server.serve ("/endless", { 200, bytes (16), Behaviour::endless });
    server.serve ("/at-cap", { 200, bytes (1024 * 1024), Behaviour::complete });

    FetchOptions options;
    options.maxBodyBytes = 1024 * 1024;

    const struct
    {
        const char* path;
        bool ok;
    } cases[] = { { "/stated", false }, { "/endless", false }, { "/at-cap", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto fetched = timedFetch (server.urlFor (c.path), options);
        EXPECT_EQ (fetched.ok, c.ok);
        EXPECT_EQ (fetched.body.getSize(), c.ok ? options.maxBodyBytes : 0);
        EXPECT_LT (fetched.seconds, 10.0);
    }
}

TEST_F (AudioFetching, TheStopFlagEndsAFetchThatIsWaitingOnTheNetwork)
{
    server.serve ("/silent", { 200, bytes (100000), Behaviour::stallAfterHeaders });

    auto stop = std::make_shared<std::atomic<bool>> (false);
    FetchOptions options; // the default 30 s bound would outlast the test's patience
    options.stop = StopFlag (stop);

    std::atomic<bool> done { false };
    Timed fetched;
    juce::Thread::launch (
        [&]
        {
            fetched = timedFetch (server.urlFor ("/silent"), options);
            done = true;
        });

    juce::Thread::sleep (300);
    stop->store (true);

    const auto waitUntilDone = [&] (int ms)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        while (! done && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
    };

    waitUntilDone (5000);
    const bool stoppedInTime = done;
    waitUntilDone (20000); // the worker uses this frame's locals: never leave before it ends

    ASSERT_TRUE (stoppedInTime) << "the fetch did not stop";
    EXPECT_FALSE (fetched.ok);
    EXPECT_TRUE (fetched.body.isEmpty());
    EXPECT_LT (fetched.seconds, 1.5);

    // A flag that is already set fetches nothing at all.
    EXPECT_FALSE (timedFetch (server.urlFor ("/silent"), options).ok);
}
} // namespace
