/*
 * Runs external tools and extracts what the tests compare: their output, the text tags of a WAV
 * file and decoded samples. The tags are read by walking the file's chunks directly, without an
 * audio library, while decoding is left to sox. Tool and file failures come back as default or
 * empty results rather than as test failures.
 */
#include "WritingTestSupport.h"

namespace ruvo::test
{
ToolResult runToolForOutput (const juce::StringArray& arguments)
{
    // The tools convert text to the caller's character set (metaflac's tags, for one): under a
    // UTF-8 locale of glibc's own, their output is the same on every machine.
    juce::StringArray command { "env", "LC_ALL=C.UTF-8", "timeout", "60" };
    command.addArray (arguments);

    juce::ChildProcess process;
    ToolResult result;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return result;

    // Reads until the tool closes its output, and so comes before the wait: a tool with more
    // output than the pipe holds would otherwise never finish.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

std::map<juce::String, juce::String> readRiffInfo (const juce::File& wavFile)
{
    juce::MemoryBlock data;
    std::map<juce::String, juce::String> info;

    if (! wavFile.loadFileAsData (data) || data.getSize() < 12)
        return info;

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    const auto idAt = [bytes] (size_t offset) { return juce::String (bytes + offset, 4); };
    const auto sizeAt = [bytes] (size_t offset) { return (size_t) juce::ByteOrder::littleEndianInt (bytes + offset); };

    if (idAt (0) != "RIFF" || idAt (8) != "WAVE")
        return info;

    for (size_t chunk = 12; chunk + 8 <= size;)
    {
        const auto chunkSize = sizeAt (chunk + 4);
        const auto body = chunk + 8;
        // The size comes from the file and may reach past its end, so the walk over the items is
        // held to the bytes loaded.
        const auto bodyEnd = juce::jmin (size, body + chunkSize);

        if (idAt (chunk) == "LIST" && chunkSize >= 4 && idAt (body) == "INFO")
        {
            for (size_t item = body + 4; item + 8 <= bodyEnd;)
            {
                const auto itemSize = sizeAt (item + 4);
                const auto* value = bytes + item + 8;
                const auto valueEnd = juce::jmin (bodyEnd, item + 8 + itemSize);
                // The text ends at its terminating zero; padding may follow.
                info[idAt (item)] = juce::String::fromUTF8 (value, (int) strnlen (value, valueEnd - (item + 8)));
                // Items start at even offsets, so an odd size is followed by a padding byte:
                // "Ruvo" with its zero has size 5 and takes 8 + 5 + 1 = 14 bytes.
                item += 8 + itemSize + (itemSize & 1);
            }
        }

        chunk = body + chunkSize + (chunkSize & 1);
    }

    return info;
}

std::vector<juce::int32> decodeWithSox (const juce::File& audioFile)
{
    const auto raw = audioFile.getSiblingFile (audioFile.getFileNameWithoutExtension() + "-decoded.s32");
    // -D turns dither off, so the samples are not altered by added noise. Shorter samples are
    // scaled up to 32 bits: a 16-bit 1 becomes 65536.
    runToolForOutput ({ "sox", "-D", audioFile.getFullPathName(), "-t", "raw", "-e", "signed-integer", "-b", "32", "-L",
                        raw.getFullPathName() });

    juce::MemoryBlock data;
    raw.loadFileAsData (data);
    raw.deleteFile();

    std::vector<juce::int32> samples (data.getSize() / sizeof (juce::int32));

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (juce::int32) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + i * 4);

    return samples;
}
} // namespace ruvo::test
