/*
 * Gives the update tests a repeatable body to serve, a way to hash it and a view of what a
 * download left on disk. Before each test, HttpsFixture makes this process trust the server's
 * authority, and the test body runs only if that worked. Tests can then compare hashes and file
 * names.
 */
#pragma once

#include "LocalHttpsServer.h"
#include "TestSupport.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <unistd.h>

namespace ruvo::test
{
inline juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (seed);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random.nextInt (256);

    return bytes;
}

/** The framework's portable SHA-256, independent of the libcrypto one under test. */
inline juce::String sha256Of (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString().removeCharacters (" ").toLowerCase();
}

inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;

    // Does not descend into subfolders, but lists folders as well as files, so a leftover of
    // either kind shows.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

/** A temporary HOME, a loopback HTTPS server and the trust in its authority for this process. */
class HttpsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        const auto failure = trustOnlyInThisProcess (server.authorityCertificate());

        if (failure.isNotEmpty())
        {
            // Without root this failure only skips the test; as root the same failure counts.
            if (::geteuid() != 0)
                GTEST_SKIP() << "needs root for a private mount namespace: " << failure;

            FAIL() << failure;
        }
    }

    juce::File downloads() const { return home.folder.getChildFile ("Downloads"); }

    TemporaryHome home;
    LocalHttpsServer server;
};
} // namespace ruvo::test
