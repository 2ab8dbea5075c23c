// sha256OfFile against coreutils' sha256sum, an implementation we did not write.
#include "support/UniqueTemporaryFolder.h"

#include "update/Sha256OfFile.h"

#include <gtest/gtest.h>

namespace
{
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
    juce::Random random (11);

    // Sizes around the read buffer (1 MiB) and the hash's 64-byte blocks.
    for (const auto size : { 0, 1, 55, 56, 64, 65, 1048575, 1048576, 1048577, 3 * 1048576 + 17 })
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock bytes ((size_t) size);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);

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
    const auto zeros = juce::String::repeatedString ("0", 64);

    EXPECT_EQ (sha256OfFile (folder.getChildFile ("missing")), zeros);
    // A folder opens but cannot be read.
    EXPECT_EQ (sha256OfFile (folder), zeros);

    folder.deleteRecursively();
}
