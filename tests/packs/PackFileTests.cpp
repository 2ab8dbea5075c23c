// The temporary file a pack streams into, and the Base64 decoding of its chunks.
#include "PackHarness.h"
#include "TestSupport.h"
#include "packs/Base64Decoding.h"
#include "packs/PackFileStream.h"
#include "packs/PackRules.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using ruvo::test::PackHarness;

// JSON::toString adds the quotes round the id and escapes it. No filename is sent, so these
// transfers begin without a suggested name.
juce::String begin (const juce::String& id, juce::int64 size)
{
    return R"({"type":"save-pack-begin","payload":{"id":)" + juce::JSON::toString (id) + R"(,"size":)" +
           juce::String (size) + "}}";
}

// The text goes in unescaped, so it has to be Base64 or something else that needs no JSON
// escaping.
juce::String chunk (const juce::String& id, int seq, const juce::String& text)
{
    return R"({"type":"save-pack-chunk","payload":{"id":)" + juce::JSON::toString (id) + R"(,"seq":)" +
           juce::String (seq) + R"(,"data":")" + text + "\"}}";
}

/** Whether some open file description holds the file's lock (ours would be refused). */
bool isLockHeld (const juce::File& file)
{
    // A flock belongs to the open file description, so a fresh open competes even with a lock
    // taken elsewhere in this same process.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    // A file that cannot be opened, such as a missing one, counts as not locked.
    if (fd < 0)
        return false;

    // LOCK_NB makes a held lock fail at once instead of blocking the test. If the attempt
    // succeeds, this probe owns the lock for a moment, and the close below gives it up.
    const auto held = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    ::close (fd);
    return held;
}

// lstat reports on a symbolic link itself and not on its target. A failed call gives 0, which
// differs from the 0600 expected of a real temporary file.
mode_t modeOf (const juce::File& file)
{
    // Despite its layout this defines a zero-initialised variable called info. The keyword struct
    // is needed because stat is also the name of a function.
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 0777) : 0;
}
} // namespace

TEST (PackTemporaryFile, IsNamedByTheIdsHashAndOnlyTheUserMayReadIt)
{
    // f4046 is 999494 in hexadecimal, which is 97 * 101 * 101 + 98 * 101 + 99: the character codes
    // of "abc" folded with the multiplier 101, as juce::String::hashCode64 does.
    EXPECT_EQ (PackRules::temporaryFileName ("abc"), "ruvo-pack-f4046.part");

    PackHarness harness;
    harness.page (begin ("abc", 10));

    const auto file = harness.temporaryFolder.getChildFile ("ruvo-pack-f4046.part");
    ASSERT_TRUE (file.existsAsFile());
    // 0600 is read and write for the owner and nothing for group or others.
    EXPECT_EQ (modeOf (file), (mode_t) 0600);
}

// With the plain name and "(2)" both occupied, the transfer has to move on to "(3)" and leave the
// existing files as they were.
TEST (PackTemporaryFile, TakenNamesGiveTheNextFreeSibling)
{
    PackHarness harness;
    const auto taken = harness.temporaryFolder.getChildFile ("ruvo-pack-f4046.part");
    const auto alsoTaken = harness.temporaryFolder.getChildFile ("ruvo-pack-f4046(2).part");
    ASSERT_TRUE (taken.replaceWithText ("someone else's"));
    ASSERT_TRUE (alsoTaken.replaceWithText ("and another"));

    harness.page (begin ("abc", 3));
    harness.page (chunk ("abc", 0, "QUJD"));
    harness.page (R"({"type":"save-pack-end","payload":{"id":"abc"}})");

    // The two messages are the acknowledgements of the begin and of the chunk. The end sends
    // nothing, because no destination has been chosen, and for the same reason the finished bytes
    // still lie in the temporary file.
    EXPECT_EQ (harness.takeSent().size(), 2u);
    EXPECT_EQ (taken.loadFileAsString(), "someone else's");
    EXPECT_EQ (alsoTaken.loadFileAsString(), "and another");
    EXPECT_EQ (harness.temporaryFolder.getChildFile ("ruvo-pack-f4046(3).part").loadFileAsString(), "ABC");
}

// The first two candidate names are links, one to an existing file and one to nothing. The
// transfer must pass over both, use a third name and still deliver its pack.
TEST (PackTemporaryFile, PlantedSymbolicLinksAreNotFollowed)
{
    PackHarness harness;
    const auto name = harness.temporaryFolder.getChildFile ("ruvo-pack-f4046.part");
    const auto victim = harness.home.folder.getChildFile ("precious.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);

    // A dangling link at the next name must not make us create its target either.
    const auto dangling = harness.temporaryFolder.getChildFile ("ruvo-pack-f4046(2).part");
    const auto wouldBeCreated = harness.home.folder.getChildFile ("created-through-link");
    // A check that follows links would report this name as free, and a plain creating open would
    // then make the target.
    ASSERT_EQ (::symlink (wouldBeCreated.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    harness.page (begin ("abc", 6));
    harness.page (chunk ("abc", 0, "QUJDREVG"));
    harness.page (R"({"type":"save-pack-end","payload":{"id":"abc"}})");
    const auto packs = harness.home.folder.getChildFile ("Packs");
    packs.createDirectory();
    // With all 6 bytes received and the end seen, the choice starts the finishing step, which the
    // harness holds until finishHeldSteps releases it.
    harness.transfers->dialogReturned ("abc", packs.getChildFile ("P.zip"));
    ASSERT_TRUE (harness.finishHeldSteps());

    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_FALSE (wouldBeCreated.exists());
    // The link itself must survive too: the clean-up after the transfer may remove only the file
    // the transfer created.
    EXPECT_TRUE (name.isSymbolicLink());
    EXPECT_EQ (packs.getChildFile ("P.zip").loadFileAsString(), "ABCDEF");
}

namespace
{
// The bytes count even when ok is false: they are what the decoder had written before it gave up,
// and the comparison below covers them as well.
struct Decoded
{
    bool ok;
    juce::MemoryBlock bytes;
};

// The reference result: JUCE's own decoder defines which texts are valid and what is written for
// them.
Decoded decodeWithFramework (const juce::String& text)
{
    juce::MemoryOutputStream out;
    const auto ok = juce::Base64::convertFromBase64 (out, text);
    return { ok, out.getMemoryBlock() };
}

Decoded decodeWithStream (const juce::File& file, const juce::String& text)
{
    // createExclusively needs a free name, and the same file serves every round.
    file.deleteFile();
    bool ok;
    {
        // The inner scope destroys the stream, and so closes the file, before it is read back. The
        // length is given in UTF-8 bytes because a non-ASCII character takes more than one.
        auto stream = PackFileStream::createExclusively (file);
        ok = stream->writeBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { ok, bytes };
}

/** Valid Base64 of random bytes, then up to three random edits drawn from what pages and
    other encoders get wrong: padding anywhere, white space, URL-safe letters, non-ASCII,
    dropped or doubled characters.
*/
juce::String randomText (juce::Random& random)
{
    // About half the texts come from 0 to 39 bytes, where edits often hit the ends, and the rest
    // from up to 39999 bytes.
    const auto size = random.nextInt (random.nextBool() ? 40 : 40000);
    juce::MemoryBlock bytes ((size_t) size);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    auto text = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());

    const juce::String inserts[] = { "=",
                                     "==",
                                     " ",
                                     "\n",
                                     "\r\n",
                                     "-",
                                     "_",
                                     "A",
                                     "/",
                                     "+",
                                     "\t",
                                     juce::CharPointer_UTF8 ("\xc3\xa9"),
                                     juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"),
                                     "." };

    for (int edits = random.nextInt (4); --edits >= 0;)
    {
        // The position may equal the length, so an insertion can also land after the last
        // character.
        const auto at = text.isEmpty() ? 0 : random.nextInt (text.length() + 1);

        switch (random.nextInt (3))
        {
        case 0:
            // Inserts one of the strings above at the chosen position.
            text = text.substring (0, at) + inserts[random.nextInt ((int) std::size (inserts))] + text.substring (at);
            break;
        case 1:
            // Drops one character, or none when the position is the very end.
            text = text.substring (0, at) + text.substring (at + 1);
            break;
        default:
            // Repeats up to four characters in place: "ABCDEF" at position 1 becomes "ABCDEBCDEF".
            text = text.substring (0, at) + text.substring (at, at + 4) + text.substring (at);
            break;
        }
    }

    return text;
}

/** Random groups over the alphabet's edges and '=', where every placement of padding shows. */
juce::String randomGroups (juce::Random& random)
{
    // '=' stands twice among the 11 entries, so it is drawn about twice in eleven times.
    const char* const letters = "AZaz09+/=Q=";
    juce::String text;

    // The length is a multiple of four from 0 to 28, so a refusal here comes from where the
    // padding stands and not from the length.
    for (int i = random.nextInt (8) * 4; --i >= 0;)
        text += juce::String::charToString ((juce::juce_wchar) letters[random.nextInt (11)]);

    return text;
}
} // namespace

TEST (PackBase64, AcceptsAndWritesExactlyAsTheFrameworksDecoder)
{
    PackHarness harness;
    const auto file = harness.temporaryFolder.getChildFile ("decoded");
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    juce::Random random (20261221);
    int accepted = 0, refused = 0;

    for (int i = 0; i < 6000; ++i)
    {
        const auto text = i % 2 == 0 ? randomText (random) : randomGroups (random);
        SCOPED_TRACE (text.substring (0, 200).toStdString());

        const auto expected = decodeWithFramework (text);
        const auto got = decodeWithStream (file, text);
        // Asserted, not expected, so the loop stops at the first text on which the decoders
        // differ, with its first 200 characters in the trace.
        ASSERT_EQ (got.ok, expected.ok);
        ASSERT_EQ (got.bytes, expected.bytes);
        ++(expected.ok ? accepted : refused);
    }

    // Both kinds of input really occurred.
    EXPECT_GT (accepted, 1000);
    EXPECT_GT (refused, 1000);
}

// The 12 characters are three groups of 3 bytes. Eight bytes of room hold two whole groups, so 8
// characters are used and 6 bytes written; the third group is left whole for the next call.
TEST (PackBase64, StopsAtTheRoomGivenAndGoesOnWhereItStopped)
{
    const char text[] = "QUJDREVGR0hJ";
    juce::uint8 out[8] {};
    const auto first = Base64Decoding::decode (text, 12, out, 8);
    EXPECT_EQ (first.textUsed, 8u);
    EXPECT_EQ (first.bytesWritten, 6u);
    EXPECT_FALSE (first.failed);

    const auto rest = Base64Decoding::decode (text + 8, 4, out + 6, 2);
    // Two bytes of room cannot take a group of three. That is no failure, only no progress, so a
    // caller has to make room before it calls again.
    EXPECT_EQ (rest.textUsed, 0u);
    EXPECT_FALSE (rest.failed);
}

TEST (PackTemporaryFile, UnwritableTemporaryFolderIsReportedAndNoTransferIsKept)
{
    // The harness creates only its own folder, not the one passed in, so the begin finds no folder
    // to write in.
    PackHarness harness (
        PackHarness::Dialogs::answeredByTest,
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ruvo-no-such-folder/inside"));
    harness.page (begin ("abc", 10));
    harness.page (chunk ("abc", 0, "QUJD"));

    // The chunk is answered with "unknown transfer", which shows that the failed begin left no
    // record. No dialog was launched either.
    EXPECT_EQ (harness.takeSent(),
               (std::vector<juce::String> {
                   R"(save-pack-done {"id": "abc", "ok": false, "path": "", "error": "cannot write a temporary file"})",
                   R"(save-pack-done {"id": "abc", "ok": false, "path": "", "error": "unknown transfer"})" }));
    EXPECT_TRUE (harness.dialogs.empty());
}

// A run killed mid-pack (kill -9, a host crash) leaves its temporary file; the next run's first
// pack removes those untouched for hours, but never one another running instance still holds
// locked, however old, nor a young one.
TEST (PackTemporaryFile, TheNextRunRemovesOldFilesOfKilledRunsAndKeepsThoseOfLiveOnes)
{
    PackHarness harness;
    const auto folder = harness.temporaryFolder;
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (7);
    const auto partFile = [&] (const char* name, juce::Time modified)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("half a pack"));
        // The time is set after the text, since writing would make the file young again.
        EXPECT_TRUE (file.setLastModificationTime (modified));
        return file;
    };

    // Real processes hold the locks, as a running instance's transfer does: one stays, one is
    // killed with SIGKILL, which leaves its file behind unlocked.
    const auto locked = [] (juce::ChildProcess& process, const juce::File& file)
    {
        // The lock's descriptor belongs to the one process left after the execs.
        EXPECT_TRUE (process.start (
            juce::StringArray { "sh", "-c", R"(exec 9<>"$0" && flock -x 9 && exec sleep 60)", file.getFullPathName() },
            0));
        // start returns before the shell has run, so the test waits until the lock can be seen
        // from outside.
        return ruvo::test::runMessageLoopUntil ([&] { return isLockHeld (file); }, 10000);
    };

    // Four cases: old and locked, old with its holder killed, old and never locked under a "(2)"
    // name, and new without a lock. Only the second and third may be removed.
    const auto live = partFile ("ruvo-pack-1111.part", old);
    const auto killed = partFile ("ruvo-pack-2222.part", old);
    const auto dead = partFile ("ruvo-pack-3333(2).part", old);
    const auto young = partFile ("ruvo-pack-4444.part", juce::Time::getCurrentTime());
    juce::ChildProcess liveInstance, killedInstance;
    ASSERT_TRUE (locked (liveInstance, live));
    ASSERT_TRUE (locked (killedInstance, killed));
    ASSERT_TRUE (killedInstance.kill());
    // The kernel drops the lock when the killed process's descriptors close, so the begin must not
    // run before the process has ended.
    killedInstance.waitForProcessToFinish (5000);

    // The first begin triggers the clean-up, and the file it creates for itself must survive it.
    harness.page (begin ("abc", 3));
    ASSERT_TRUE (folder.getChildFile ("ruvo-pack-f4046.part").existsAsFile());

    EXPECT_TRUE (live.existsAsFile());
    EXPECT_TRUE (young.existsAsFile());
    EXPECT_FALSE (killed.exists());
    EXPECT_FALSE (dead.exists());
    // Otherwise the sleeping process would linger for the rest of its 60 seconds.
    liveInstance.kill();
}
