// Bodies that crashed, corrupted memory in or hung JUCE 7.0.5's own readers, found by the decoder
// fuzzer (tests/fuzz) or built from reading the readers' header code. decodeFromMemory must
// refuse each of them: the WAV and AIFF guards before the framework's reader sees them, and
// libmpg123 (which replaced the framework's MP3 reader) for the MP3 ones.
#include "takes/AudioDecoding.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

TEST (DecoderCrashRegression, KnownCrashersAreRefused)
{
    const struct
    {
        const char* name;
        const char* hex;
    } cases[] = {
        // MP3 reader writes past its 576-sample spectrum in intensity-stereo processing (fuzzer).
        { "mp3 intensity stereo past the spectrum, a", "ffffeb267bff26ff00fd123901fbfe" },
        { "mp3 intensity stereo past the spectrum, b", "fffffbb55900e062000040000505ff" },
        // WAV extensible with 16385 channels: the channel layout runs past ChannelType (fuzzer).
        { "wav channel layout past its enum", "52494646f804000057415645666d742028000001feff0140" },
        // WAV with 65535 channels: AudioFormatReader::read overruns its stack channel table.
        { "wav 65535 channels",
          "524946462c00000057415645666d7420100000000100ffff401f0000803e00000200100064617461080000000001020304050607" },
        // The same through AIFF's COMM chunk.
        { "aiff 65535 channels", "464f524d0000003641494646434f4d4d00000012ffff000000400010400bfa0000000000000053534e440"
                                 "000001000000000000000000001020304050607" },
        // WAV over 64 bits a sample: bytes per second INT_MIN divided by a rate of -1 (SIGFPE).
        { "wav integer division overflow",
          "524946462c00000057415645666d74201000000001000100ffffffff000000800200410064617461080000000001020304050607" },
        // WAV over 64 bits a sample whose frame outgrows the reader's buffer: reading never
        // advances and loops forever.
        { "wav frame larger than the read buffer",
          "524946462c00000057415645666d7420100000000100010001000000010000200200480064617461f0ffffff0000000000000000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (decodeFromMemory (fromHex (c.hex)), nullptr);
    }
}
} // namespace
