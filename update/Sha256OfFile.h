#pragma once

#include <juce_core/juce_core.h>

/** The SHA-256 of a file's whole content as 64 lower-case hex digits, computed with libcrypto.
    A file that cannot be opened or read to its end hashes as 32 zero bytes ("000...0"), which
    no valid request asks for. Blocks while it reads: worker threads (or tests) only. */
juce::String sha256OfFile (const juce::File& file);

/** A 32-byte digest as 64 lower-case hex digits. Pure. */
juce::String sha256Hex (const unsigned char* digest);

/** What an unreadable file hashes as: 64 zeros. Pure. */
juce::String unreadableFileHash();
