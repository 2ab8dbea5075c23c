// The update download against a real HTTPS server on loopback, into a temporary HOME.
#include "UpdateTestSupport.h"

#include "update/Sha256OfFile.h"
#include "update/UpdateDownload.h"

#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace ruvo::test;
using Behaviour = LocalHttpsServer::Behaviour;

namespace
{
const juce::String installer = "Ruvo-Linux-x86_64.deb";

// One call of the progress sink, with the millisecond counter at that moment, from which the tests
// measure the throttle.
struct Report
{
    juce::int64 received, total;
    juce::uint32 at;
};

struct Progress
{
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // download. Nothing locks the list, so the tests read it only after the download has returned.
    UpdateProgressSink sink()
    {
        return [this] (juce::int64 received, juce::int64 total) {
            reports.push_back ({ received, total, juce::Time::getMillisecondCounter() });
        };
    }

    std::vector<Report> reports;
};

// Serves a body under /r/ and builds the request that matches it. A test for a failure then
// changes one thing, in the route or in the request, so that a single check can be the cause. The
// progress list is not cleared between downloads of the same test.
class UpdateDownload : public HttpsFixture
{
protected:
    // The route comes by value so that its body can be filled in here. Hash and size are taken
    // from the body itself, whatever length the route announces or however little of it the server
    // sends.
    UpdateRequest serve (const juce::MemoryBlock& body, LocalHttpsServer::Route route = {})
    {
        route.body = body;
        server.serve ("/r/" + installer, route);
        return { server.urlFor ("/r/" + installer),
                 sha256Of (body),
                 installer,
                 (juce::int64) body.getSize(),
                 { { server.urlFor ("/r/") }, false } };
    }

    UpdateOutcome download (const UpdateRequest& request, const UpdateDownloadLimits& limits = {}, StopFlag stop = {})
    {
        return downloadUpdateInstaller (request, stop, progress.sink(), limits);
    }

    juce::File target() const { return downloads().getChildFile (installer); }
    // The name the download writes to before the move; the tests use it to plant leftovers.
    juce::File temporary() const { return downloads().getChildFile (installer + ".ruvo-download"); }

    Progress progress;
};
} // namespace

TEST_F (UpdateDownload, SavesTheVerifiedInstallerWithThrottledProgress)
{
    // About three quarters of a second on the wire, so that the throttle has work to do.
    const auto body = randomBytes (3 << 20, 1);
    LocalHttpsServer::Route route;
    route.behaviour = Behaviour::trickle;
    // 3 MiB at 4 MiB a second take 0.75 s.
    route.rate = 4 << 20;
    const auto outcome = download (serve (body, route));

    ASSERT_TRUE (outcome.ok) << outcome.error << ": " << outcome.message;
    EXPECT_EQ (outcome.path, target().getFullPathName());
    EXPECT_TRUE (outcome.error.isEmpty() && outcome.message.isEmpty());

    juce::MemoryBlock saved;
    ASSERT_TRUE (target().loadFileAsData (saved));
    EXPECT_EQ (saved, body);
    // The installer alone in the folder also shows that the temporary file is gone.
    EXPECT_EQ (filesIn (downloads()), juce::StringArray (installer));

    const auto& reports = progress.reports;
    // 0.75 s with a report each 200 ms gives about three and a final one; asking for three leaves
    // room for a slow start.
    ASSERT_GE (reports.size(), 3u);
    EXPECT_EQ (reports.back().received, (juce::int64) body.getSize());

    for (size_t i = 0; i < reports.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (reports[i].total, (juce::int64) body.getSize());

        if (i > 0)
        {
            // Equal counts are allowed, since the final report can repeat the one before it.
            EXPECT_GE (reports[i].received, reports[i - 1].received);
        }

        // Throttled reports are 200 ms apart; only the final one may follow sooner.
        if (i > 0 && i + 1 < reports.size())
        {
            // 5 ms of slack for the millisecond clock. The unsigned difference stays right even if
            // the counter wraps between the two reports.
            EXPECT_GE (reports[i].at - reports[i - 1].at, 195u);
        }
    }
}

TEST_F (UpdateDownload, AFewKilobytesInOneChunkGiveExactlyTwoEqualReports)
{
    const auto body = randomBytes (3000, 2);
    const auto outcome = download (serve (body));

    ASSERT_TRUE (outcome.ok) << outcome.message;
    // The first chunk is reported at once and the end once more, so a body that fits one chunk
    // gives 3000 of 3000 twice. The page can count on a last report even for the smallest file.
    ASSERT_EQ (progress.reports.size(), 2u);

    for (const auto& report : progress.reports)
    {
        EXPECT_EQ (report.received, 3000);
        EXPECT_EQ (report.total, 3000);
    }
}

namespace
{
// One row of the table below. bodySize is what the server holds and requestSize what the request
// claims; making them differ brings about the size errors without a special server behaviour.
struct FailureCase
{
    const char* name;
    LocalHttpsServer::Route route;
    juce::int64 bodySize;
    juce::int64 requestSize; // -1: the body's size
    juce::String error;
    juce::String message;
    juce::int64 finalReport; // the last progress report's count; -1: no final report expected
    UpdateDownloadLimits limits = {};
};

// Shortens only the time-out for a silent connection, to 2 s, so that the stall cases end quickly;
// the bound on the whole duration keeps its default.
UpdateDownloadLimits fastStall()
{
    UpdateDownloadLimits limits;
    limits.connectionTimeoutMs = 2000;
    return limits;
}

// Shortens only the bound on the whole download. At 4000 bytes a second, 2.5 s bring about 10000
// of 200000 bytes, where the full body would need 50 s.
UpdateDownloadLimits shortTotal()
{
    UpdateDownloadLimits limits;
    limits.maxDurationMs = 2500;
    return limits;
}

// Fills a route without its body, which the fixture's serve() adds, so that a table row fits on a
// line or two.
LocalHttpsServer::Route route (Behaviour behaviour, int status = 200, juce::int64 announce = -1, int rate = 0)
{
    LocalHttpsServer::Route r;
    r.behaviour = behaviour;
    r.status = status;
    r.announce = announce;
    r.rate = rate;
    return r;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The number in brackets in a message is the HTTP status the download ended on. closeEarly sends
// half of its 200000 bytes, hence the final report of 100000.
const FailureCase failureCases[] = {
    { "NotFound", route (Behaviour::complete, 404), 3000, -1, "network", "The download didn't start (404)", -1 },
    { "ServerError", route (Behaviour::complete, 503), 3000, -1, "network", "The download didn't start (503)", -1 },
    { "MoreThanThreeRedirects", route (Behaviour::redirectLoop), 3000, -1, "network", "The download didn't start (302)",
      -1 },
    // 300000 bytes for a release of 200000: the chunk that passes the size is not written.
    { "MoreBytesThanAnnounced", route (Behaviour::complete), 300000, 200000, "size",
      "The file is larger than the release says", -1 },
    { "FewerBytesThenTheEnd", route (Behaviour::complete), 150000, 200000, "size", "The download stopped early",
      150000 },
    { "ConnectionCutMidBody", route (Behaviour::closeEarly), 200000, -1, "size", "The download stopped early", 100000 },
    { "StallMidBody", route (Behaviour::stallMidBody), 200000, -1, "network", "The download stalled", -1, fastStall() },
    { "StallAfterHeaders", route (Behaviour::stallAfterHeaders), 200000, -1, "network", "The download stalled", -1,
      fastStall() },
    { "TrickleOfAFewBytesASecond", route (Behaviour::trickle, 200, -1, 20), 200000, -1, "network",
      "The download stalled", -1, fastStall() },
    // Fast enough for libcurl's own floor of 100 bytes a second, so only the total bound ends it.
    { "TrickleAboveTheSpeedFloor", route (Behaviour::trickle, 200, -1, 4000), 200000, -1, "network",
      "The download took too long", -1, shortTotal() },
};

// The parameter is the case's index: the framework keeps its parameters until the process ends,
// past JUCE's leak check, so they hold none of JUCE's objects.
class UpdateDownloadFailure : public UpdateDownload, public ::testing::WithParamInterface<size_t>
{
};
} // namespace

TEST_P (UpdateDownloadFailure, EndsWithItsCodeAndLeavesNoFile)
{
    // Refers into the table, which lives as long as the process.
    const auto& c = failureCases[GetParam()];
    auto request = serve (randomBytes ((size_t) c.bodySize, 3), c.route);

    // Only the claimed size changes; the hash stays that of the full body. With 300000 bytes
    // against a claim of 200000, the size is thus the only thing wrong.
    if (c.requestSize >= 0)
        request.size = c.requestSize;

    const auto started = juce::Time::getMillisecondCounter();
    const auto outcome = download (request, c.limits);
    const auto took = juce::Time::getMillisecondCounter() - started;

    // Error and message are compared exactly, because several cases share the code "network" and
    // differ only in the text.
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.path.isEmpty());
    EXPECT_EQ (outcome.error, c.error);
    EXPECT_EQ (outcome.message, c.message);
    // Neither the installer nor the temporary file may remain, even where part of the body was
    // already written.
    EXPECT_EQ (filesIn (downloads()), juce::StringArray());
    // Stalls end after the (shortened) connection time-out plus libcurl's averaging.
    EXPECT_LT (took, 12000u);

    // A body that ends early still gets a last report with what arrived, such as 150000 of 200000,
    // so the count shown is the true one.
    if (c.finalReport >= 0)
    {
        ASSERT_FALSE (progress.reports.empty());
        EXPECT_EQ (progress.reports.back().received, c.finalReport);
        EXPECT_EQ (progress.reports.back().total, request.size);
    }

    // Holds for the oversized body too: the chunk that would pass the claimed size is not
    // reported.
    for (const auto& report : progress.reports)
        EXPECT_LE (report.received, request.size);
}

// Takes its range from the table, so a new row becomes a test without a change here. The lambda
// replaces the index by the row's name, which keeps names stable when rows move.
INSTANTIATE_TEST_SUITE_P (Server, UpdateDownloadFailure, ::testing::Range<size_t> (0, std::size (failureCases)),
                          [] (const auto& testCase) { return std::string (failureCases[testCase.param].name); });

TEST_F (UpdateDownload, RefusedConnectionEndsWithStatusZero)
{
    // Nothing listens on that port, so no HTTP answer comes and the status stays 0. Hash and size
    // play no part, as no byte arrives.
    const auto outcome = download ({ "https://127.0.0.1:" + juce::String (closedLoopbackPort()) + "/r/" + installer,
                                     juce::String::repeatedString ("a", 64),
                                     installer,
                                     1000,
                                     {} });

    EXPECT_EQ (outcome.error, "network");
    EXPECT_EQ (outcome.message, "The download didn't start (0)");
    EXPECT_TRUE (progress.reports.empty());
}

TEST_F (UpdateDownload, WrongChecksumDeletesTheDownload)
{
    auto request = serve (randomBytes (5000, 4));
    // Another seed with the same length: the size check passes and only the checksum can fail.
    request.sha256 = sha256Of (randomBytes (5000, 5));
    const auto outcome = download (request);

    EXPECT_EQ (outcome.error, "checksum");
    EXPECT_EQ (outcome.message, "The installer doesn't match the release's SHA-256");
    EXPECT_EQ (filesIn (downloads()), juce::StringArray());
}

TEST_F (UpdateDownload, IdenticalInstallerAlreadyThereIsKeptAsTheOnlyCopy)
{
    const auto body = randomBytes (5000, 6);
    downloads().createDirectory();
    // The same bytes the server will send, under the final name.
    target().replaceWithData (body.getData(), body.getSize());
    const auto outcome = download (serve (body));

    ASSERT_TRUE (outcome.ok) << outcome.message;
    // The plain name, not a numbered one: equal contents count as the same installer.
    EXPECT_EQ (outcome.path, target().getFullPathName());
    EXPECT_EQ (filesIn (downloads()), juce::StringArray (installer));
}

// The framework's numbering: the bracketed number right after the name, no space.
TEST_F (UpdateDownload, DifferentFileOfThatNameIsLeftAndTheNewOneNumbered)
{
    const auto body = randomBytes (5000, 7);
    // As long as the new body but with other bytes, so the size alone can't tell the two apart.
    const auto old = randomBytes (5000, 8);
    downloads().createDirectory();
    target().replaceWithData (old.getData(), old.getSize());
    const auto outcome = download (serve (body));

    ASSERT_TRUE (outcome.ok) << outcome.message;
    const auto numbered = downloads().getChildFile ("Ruvo-Linux-x86_64(2).deb");
    EXPECT_EQ (outcome.path, numbered.getFullPathName());
    EXPECT_EQ (sha256OfFile (numbered), sha256Of (body));
    // The older file must keep its contents, not only its name.
    EXPECT_EQ (sha256OfFile (target()), sha256Of (old));
}

namespace
{
/** Sets or clears the folder's immutable flag; false where the file system or the process's
    capabilities do not allow it. */
bool setImmutable (const juce::File& folder, bool immutable)
{
    // The flag is set through an open descriptor; O_DIRECTORY makes the open fail for anything but
    // a folder.
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return false;

    int flags = 0;
    auto ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

    if (ok)
    {
        // Changes one bit of the flags just read, since the call writes the whole set and would
        // otherwise clear the others.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }

    ::close (fd);
    // False as well when reading the flags worked and writing them did not.
    return ok;
}
} // namespace

// The installer's own name is taken, so the move goes for the numbered one; when that fails too
// the message names the file that was tried, not the taken one. The folder turns immutable at
// the final progress report, after the download and before the move.
TEST_F (UpdateDownload, ANumberedNameThatCannotBeTakenIsTheOneNamed)
{
    downloads().createDirectory();

    if (! setImmutable (downloads(), false))
        GTEST_SKIP() << "the file system or the process cannot set the immutable flag";

    const auto body = randomBytes (5000, 13);
    const auto old = randomBytes (5000, 14);
    target().replaceWithData (old.getData(), old.getSize());
    // The request is made while the folder can still be changed; from here on only the sink
    // freezes it.
    const auto request = serve (body);
    bool frozen = false;

    const auto outcome = downloadUpdateInstaller (request, {},
                                                  [&] (juce::int64 received, juce::int64 total)
                                                  {
                                                      // 5000 bytes can reach the total in the first report
                                                      // and repeat it in the last, so the flag is set only
                                                      // once. An immutable folder takes no new names and
                                                      // no renames, but a file already open in it can
                                                      // still be written, so the failure falls on the
                                                      // move.
                                                      if (received == total && ! frozen)
                                                          frozen = setImmutable (downloads(), true);
                                                  });
    // Before any assertion can leave the test, because the files in an immutable folder can't be
    // deleted in the clean-up.
    setImmutable (downloads(), false);

    // Without the flag the move would succeed and the checks below would say nothing about a
    // failed one.
    ASSERT_TRUE (frozen);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.error, "write");
    EXPECT_EQ (outcome.message,
               "Couldn't save " + downloads().getChildFile ("Ruvo-Linux-x86_64(2).deb").getFullPathName());
    EXPECT_EQ (sha256OfFile (target()), sha256Of (old));
}

// A symbolic link under the installer's name, dangling or to another file, is neither followed
// nor replaced: the installer takes the next number beside it.
TEST_F (UpdateDownload, ALinkHoldingTheNameIsLeftAndTheNewOneNumbered)
{
    const auto body = randomBytes (5000, 11);
    downloads().createDirectory();
    const auto numbered = downloads().getChildFile ("Ruvo-Linux-x86_64(2).deb");

    // The dangling link comes first. It is the harder case, as a plain test for existence follows
    // the link and reports the name as free.
    for (const auto dangling : { true, false })
    {
        SCOPED_TRACE (dangling ? "dangling link" : "link to another file");
        const auto elsewhere = home.folder.getChildFile ("elsewhere.deb");
        elsewhere.deleteFile();

        if (! dangling)
            elsewhere.replaceWithText ("another file");

        // The file it is called on is what the link points to; target() is the name of the link
        // itself.
        ASSERT_TRUE (elsewhere.createSymbolicLink (target(), true));
        const auto outcome = download (serve (body));

        ASSERT_TRUE (outcome.ok) << outcome.message;
        EXPECT_EQ (outcome.path, numbered.getFullPathName());
        EXPECT_EQ (sha256OfFile (numbered), sha256Of (body));
        EXPECT_TRUE (target().isSymbolicLink());
        // With the dangling link, a write that followed it would have created this file.
        EXPECT_EQ (elsewhere.exists(), ! dangling);

        if (! dangling)
        {
            EXPECT_EQ (elsewhere.loadFileAsString(), "another file");
        }

        // Frees both names, so that the second round can expect the number 2 again.
        target().deleteFile();
        numbered.deleteFile();
    }
}

TEST_F (UpdateDownload, LeftoverTemporaryFileOrLinkIsReplacedNotFollowed)
{
    const auto body = randomBytes (5000, 9);
    downloads().createDirectory();

    for (const auto asLink : { false, true })
    {
        SCOPED_TRACE (asLink ? "symbolic link" : "file");
        const auto elsewhere = home.folder.getChildFile ("elsewhere.txt");
        elsewhere.replaceWithText ("keep me");

        // The link points to a file with known text: opening the temporary name for writing
        // without removing it first would overwrite that text.
        if (asLink)
            ASSERT_TRUE (elsewhere.createSymbolicLink (temporary(), true));
        else
            temporary().replaceWithText ("half of an earlier download");

        // The second round also finds the installer of the first. Its bytes are the same, so one
        // file remains.
        const auto outcome = download (serve (body));

        ASSERT_TRUE (outcome.ok) << outcome.message;
        EXPECT_EQ (elsewhere.loadFileAsString(), "keep me");
        // exists() follows links and is false for a dangling one, so the link itself is asked for
        // separately.
        EXPECT_FALSE (temporary().exists() || temporary().isSymbolicLink());
        EXPECT_EQ (filesIn (downloads()), juce::StringArray (installer));
    }
}

TEST_F (UpdateDownload, UnwritableDownloadFolderFailsBeforeAnyRequest)
{
    // A file in the folder's place stops every user, while missing write permission would not stop
    // root.
    downloads().replaceWithText ("a file where the folder should be");
    const auto outcome = download (serve (randomBytes (100, 10)));

    EXPECT_EQ (outcome.error, "write");
    EXPECT_EQ (outcome.message, "Can't write to " + downloads().getFullPathName());
}

TEST_F (UpdateDownload, StopFlagEndsItWithinASecondWhileTheServerIsSilent)
{
    for (const auto behaviour : { Behaviour::stallAfterHeaders, Behaviour::stallMidBody })
    {
        SCOPED_TRACE ((int) behaviour);
        const auto request = serve (randomBytes (200000, 11), route (behaviour));
        // Shared by this thread, which sets it, and the worker, which reads it, hence atomic and
        // held by a shared pointer.
        auto stop = std::make_shared<std::atomic<bool>> (false);
        UpdateOutcome outcome;
        juce::uint32 stoppedAt = 0, endedAt = 0;

        // The default bounds: only the flag can end this within the test's time.
        std::thread worker (
            [&]
            {
                outcome = download (request, {}, StopFlag (stop));
                // Written by the worker and read below only after join(), so it needs no lock.
                endedAt = juce::Time::getMillisecondCounter();
            });

        // Long enough for the connection to be made and the server to fall silent, so the flag
        // meets a waiting transfer and not one that is starting.
        juce::Thread::sleep (1500);
        stoppedAt = juce::Time::getMillisecondCounter();
        stop->store (true);
        worker.join();

        EXPECT_EQ (outcome.error, "cancelled");
        EXPECT_EQ (outcome.message, "Stopped");
        // Counted from setting the flag, so the 1.5 s before it don't matter.
        EXPECT_LT (endedAt - stoppedAt, 1000u);
        EXPECT_EQ (filesIn (downloads()), juce::StringArray());
    }
}

TEST_F (UpdateDownload, TwoDownloadsAtOnceTakeTurnsAndLeaveOneInstaller)
{
    // Two editors (or two hosts) asking at once would otherwise share the temporary name.
    const auto body = randomBytes (600000, 12);
    LocalHttpsServer::Route slow;
    slow.behaviour = Behaviour::trickle;
    // 600000 bytes at 1 MiB a second take more than half a second, so the two calls overlap.
    slow.rate = 1 << 20;
    const auto request = serve (body, slow);

    UpdateOutcome first, second;
    // Both calls get empty sinks of their own, as the fixture's progress list must not be filled
    // from two threads.
    std::thread other ([&] { first = downloadUpdateInstaller (request, {}, [] (juce::int64, juce::int64) {}); });
    second = downloadUpdateInstaller (request, {}, [] (juce::int64, juce::int64) {});
    other.join();

    EXPECT_TRUE (first.ok) << first.message;
    EXPECT_TRUE (second.ok) << second.message;
    EXPECT_EQ (first.path, target().getFullPathName());
    // The same path for both: whichever comes second finds an identical installer and keeps it, so
    // no numbered copy appears.
    EXPECT_EQ (second.path, target().getFullPathName());
    EXPECT_EQ (filesIn (downloads()), juce::StringArray (installer));
    EXPECT_EQ (sha256OfFile (target()), sha256Of (body));
}
