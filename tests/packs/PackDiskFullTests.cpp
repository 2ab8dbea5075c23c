// A full disk for real: small tmpfs mounts under the temporary and the destination folders.
// Mounting needs root (or a user namespace's root); elsewhere these tests are skipped.
#include "PackHarness.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace
{
using ruvo::test::PackHarness;

/** A tmpfs of the given size mounted on a new folder for the object's lifetime. */
class SmallDisk
{
public:
    // The folder member is already set when this body runs. A refused mount does not throw:
    // mounted stays false, and each test must check it and skip, or it would write to the ordinary
    // disk.
    explicit SmallDisk (const juce::String& size)
    {
        folder.createDirectory();
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + size + ",mode=0700").toRawUTF8()) == 0;
    }

    // Unmounts before deleting, so that the folder can go too. MNT_DETACH lets the unmount succeed
    // while a file on the disk is still open. Anything using the disk is declared after it and so
    // destroyed first.
    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);

        folder.deleteRecursively();
    }

    const juce::File folder { ruvo::test::makeUniqueTemporaryFolder ("ruvo-small-disk-") };
    bool mounted = false;
};

// The same seq gives the same bytes in every run, as it seeds the generator. The size counts
// decoded bytes; the base64 text is about a third longer.
juce::String base64Chunk (const juce::String& id, int seq, size_t bytes)
{
    juce::MemoryBlock block (bytes);
    juce::Random (seq + 1).fillBitsRandomly (block.getData(), block.getSize());
    return R"({"type":"save-pack-chunk","payload":{"id":")" + id + R"(","seq":)" + juce::String (seq) + R"(,"data":")" +
           juce::Base64::toBase64 (block.getData(), block.getSize()) + "\"}}";
}

// The error goes in unescaped, so it must not contain quotes or backslashes.
const juce::String failed (const juce::String& id, const juce::String& error)
{
    return "save-pack-done {\"id\": \"" + id + "\", \"ok\": false, \"path\": \"\", \"error\": \"" + error + "\"}";
}
} // namespace

TEST (PackDiskFull, TemporaryFolderFullFailsTheWriteAndLeavesNoFile)
{
    SmallDisk disk ("64k");

    if (! disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    // The small disk becomes the folder for incoming data. Of its 65536 bytes the first chunk
    // takes 32768 and is acknowledged; the second brings 262144 more, so its write fails and the
    // transfer ends there, well short of the declared size.
    PackHarness harness (PackHarness::Dialogs::answeredByTest, disk.folder);
    harness.page (R"({"type":"save-pack-begin","payload":{"id":"full","size":1048576}})");
    harness.page (base64Chunk ("full", 0, 32768));
    harness.page (base64Chunk ("full", 1, 262144));

    EXPECT_EQ (harness.takeSent(), (std::vector<juce::String> { "save-pack-ack {\"id\": \"full\", \"seq\": -1}",
                                                                "save-pack-ack {\"id\": \"full\", \"seq\": 0}",
                                                                failed ("full", "write failed (disk full?)") }));
    EXPECT_EQ (disk.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (PackDiskFull, FinalFlushOnAFullDiskIsAnIncompleteTransfer)
{
    SmallDisk disk ("64k");

    if (! disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    PackHarness harness (PackHarness::Dialogs::answeredByTest, disk.folder);
    harness.page (R"({"type":"save-pack-begin","payload":{"id":"tail","size":1000}})");

    // The disk fills up after the file was made; the chunk still fits in the stream's buffer.
    juce::FileOutputStream filler (disk.folder.getChildFile ("filler"));
    // 131072 zero bytes against a disk of 65536, so the filler takes all the space that is left.
    juce::MemoryBlock block (128 * 1024, true);
    filler.write (block.getData(), block.getSize());
    filler.flush();

    harness.page (base64Chunk ("tail", 0, 1000));
    harness.page (R"({"type":"save-pack-end","payload":{"id":"tail"}})");

    // The chunk is acknowledged although it never reached the disk; the failure only shows when
    // the end flushes the buffer.
    EXPECT_EQ (harness.takeSent(), (std::vector<juce::String> { "save-pack-ack {\"id\": \"tail\", \"seq\": -1}",
                                                                "save-pack-ack {\"id\": \"tail\", \"seq\": 0}",
                                                                failed ("tail", "incomplete transfer") }));
    // The one file left is the filler, so the transfer's own file was removed.
    EXPECT_EQ (disk.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (PackDiskFull, FullDestinationLeavesTheOldFileAndNoPartial)
{
    SmallDisk disk ("256k");

    if (! disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    const auto destination = disk.folder.getChildFile ("Drums.zip");
    ASSERT_TRUE (destination.replaceWithText ("old pack"));

    // Here the temporary folder is the harness's usual one, so all 524288 bytes arrive; only
    // placing them on the 262144 byte destination fails.
    PackHarness harness;
    harness.page (R"({"type":"save-pack-begin","payload":{"id":"big","size":524288}})");
    harness.page (base64Chunk ("big", 0, 524288));
    harness.page (R"({"type":"save-pack-end","payload":{"id":"big"}})");
    // The test gives the dialog's answer itself, after the end message, so placing the pack starts
    // with the transfer complete.
    harness.transfers->dialogReturned ("big", destination);
    ASSERT_TRUE (harness.finishHeldSteps());

    EXPECT_EQ (harness.takeSent().back(), failed ("big", "could not write the file there"));
    // Writing straight over the destination would have destroyed the old pack before the lack of
    // space was noticed.
    EXPECT_EQ (destination.loadFileAsString(), "old pack");
    EXPECT_FALSE (disk.folder.getChildFile ("Drums.zip.partial").exists());
    EXPECT_EQ (disk.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // A failed save also clears away the received data, not just the partial file at the
    // destination.
    EXPECT_EQ (harness.temporaryFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
}
