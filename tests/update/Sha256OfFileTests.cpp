// sha256OfFile against coreutils' sha256sum, an implementation we did not write.
#include "support/UniqueTemporaryFolder.h"

#include "update/FollowingSha256.h"
#include "update/Sha256OfFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace
{
// The tool prints the hash, spaces and the name, so the text before the first space is the hash.
// If the tool doesn't start, the result is empty and the comparison in the test fails. The "--"
// keeps a name from being taken for an option.
juce::String sha256sumOf (const juce::File& file)
{
    juce::ChildProcess tool;

    if (! tool.start (juce::StringArray { "sha256sum", "--", file.getFullPathName() }))
        return {};

    return tool.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

TEST (Sha256OfFile, MatchesSha256sumInLowerCaseHex)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-sha-");
    // A fixed seed, so a failure repeats with the same bytes.
    juce::Random random (11);

    // Sizes around the read buffer (1 MiB) and the hash's 64-byte blocks.
    for (const auto size : { 0, 1, 55, 56, 64, 65, 1048575, 1048576, 1048577, 3 * 1048576 + 17 })
    {
        // SHA-256 pads with at least one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one
        // block, while 56 needs a second.
        SCOPED_TRACE (size);
        juce::MemoryBlock bytes ((size_t) size);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);

        // The space and the non-ASCII letter check that the path reaches the file functions whole.
        const auto file =
            folder.getChildFile ("file " + juce::String (size) + juce::String::fromUTF8 (" \xc3\xa4.bin"));
        // (replaceWithData deletes the file when given nothing.)
        ASSERT_TRUE (size == 0 ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto hash = sha256OfFile (file);
        EXPECT_EQ (hash, sha256sumOf (file));
        EXPECT_EQ (hash.length(), 64);
        EXPECT_TRUE (hash.containsOnly ("0123456789abcdef"));
    }

    folder.deleteRecursively();
}

TEST (Sha256OfFile, UnreadableFilesHashAsZeroBytes)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-sha-");
    // 32 zero bytes in hex mark a failure; an empty file has a real hash, covered by size 0 above.
    const auto zeros = juce::String::repeatedString ("0", 64);

    EXPECT_EQ (sha256OfFile (folder.getChildFile ("missing")), zeros);
    // A folder opens but cannot be read.
    EXPECT_EQ (sha256OfFile (folder), zeros);

    folder.deleteRecursively();
}

TEST (FollowingSha256, HashesWhatTheFileHoldsWhileItIsWritten)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-sha-");
    const auto file = folder.getChildFile ("growing.bin");
    juce::Random random (12);
    juce::MemoryBlock all;

    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        FollowingSha256 hash (file);
        juce::int64 written = 0;

        // Odd pieces, some reported late, some not at all until the end.
        for (int piece = 0; piece < 200; ++piece)
        {
            juce::MemoryBlock bytes ((size_t) random.nextInt (40000));

            for (size_t i = 0; i < bytes.getSize(); ++i)
                bytes[i] = (char) random.nextInt (256);

            out.write (bytes.getData(), bytes.getSize());
            // Flushed before it is reported, so a reported byte can be read from the file by the
            // follower.
            out.flush();
            all.append (bytes.getData(), bytes.getSize());
            written += (juce::int64) bytes.getSize();

            // Pieces 0, 3, 6 and so on are not reported. Of the others, odd ones are reported 7
            // bytes short: piece 1 gives written - 7, piece 2 gives written.
            if (piece % 3 != 0)
                hash.written (written - (piece % 2) * 7);
        }

        out.flush();
        // The last piece, 199, was reported 7 bytes short, so finish() has to take in the rest of
        // the file by itself.
        EXPECT_EQ (hash.finish(), juce::SHA256 (all).toHexString().removeCharacters (" "));
    }

    // A follower that is dropped unfinished ends its thread at once.
    {
        FollowingSha256 dropped (file);
        // Promises 1000 bytes and never calls finish(), which leaves the ending of the thread to
        // the destructor.
        dropped.written (1000);
    }

    FollowingSha256 missing (folder.getChildFile ("missing"));
    EXPECT_EQ (missing.finish(), juce::String::repeatedString ("0", 64));

    folder.deleteRecursively();
}
