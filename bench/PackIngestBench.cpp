// Chunk ingest: Base64 chunk texts, as the page's messages hold them, decoded into the pack's
// temporary file, against coreutils `base64 -d` decoding the same text from a file into a file
// in the same folder, and against the framework's Base64::convertFromBase64 into its own file
// stream. Figures are decoded megabytes per second; the median of several runs of each.
//
// Run: build/bench/RuvoPackIngestBench [MiB, default 256] [runs, default 5]
#include "packs/PackFileStream.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds (juce::int64 startTicks)
{
    return (double) (juce::Time::getHighResolutionTicks() - startTicks) /
           (double) juce::Time::getHighResolutionTicksPerSecond();
}
} // namespace

int main (int argc, char** argv)
{
    const int mebibytes = argc > 1 ? juce::String (argv[1]).getIntValue() : 256;
    const int runs = argc > 2 ? juce::String (argv[2]).getIntValue() : 5;
    constexpr size_t chunkSize = 1 << 20;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("ruvo-ingest-bench", "", false);
    folder.createDirectory();

    // One text per 1 MiB chunk, as juce::JSON::parse leaves it in the message; and the same text
    // joined into one file for base64 -d.
    juce::Random random (42);
    juce::MemoryBlock bytes (chunkSize);
    std::vector<juce::String> chunks;
    const auto textFile = folder.getChildFile ("pack.b64");
    {
        juce::FileOutputStream text (textFile);

        for (int i = 0; i < mebibytes; ++i)
        {
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
            chunks.push_back (juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
            text.write (chunks.back().toRawUTF8(), chunks.back().getNumBytesAsUTF8());
        }
    }

    const auto total = (double) mebibytes * (double) chunkSize / 1e6;
    const auto output = folder.getChildFile ("pack.part");
    std::vector<double> ours, peer, framework;

    for (int run = 0; run < runs; ++run)
    {
        output.deleteFile();
        auto start = juce::Time::getHighResolutionTicks();
        {
            auto stream = PackFileStream::createExclusively (output);

            for (const auto& chunk : chunks)
                if (! stream->writeBase64 (chunk.toRawUTF8(), chunk.getNumBytesAsUTF8()))
                    return 1;
        }
        ours.push_back (total / seconds (start));

        output.deleteFile();
        start = juce::Time::getHighResolutionTicks();
        const auto command = "base64 -d < '" + textFile.getFullPathName() + "' > '" + output.getFullPathName() + "'";

        if (std::system (command.toRawUTF8()) != 0)
            return 1;

        peer.push_back (total / seconds (start));

        output.deleteFile();
        start = juce::Time::getHighResolutionTicks();
        {
            juce::FileOutputStream stream (output, 16384);

            for (const auto& chunk : chunks)
                if (! juce::Base64::convertFromBase64 (stream, chunk))
                    return 1;
        }
        framework.push_back (total / seconds (start));
    }

    folder.deleteRecursively();

    std::printf ("pack chunk ingest: %d MiB in 1 MiB chunks, median of %d runs (decoded MB/s)\n", mebibytes, runs);
    std::printf ("  PackFileStream::writeBase64:        %8.1f MB/s\n", median (ours));
    std::printf ("  coreutils base64 -d (peer):         %8.1f MB/s\n", median (peer));
    std::printf ("  juce::Base64::convertFromBase64:    %8.1f MB/s\n", median (framework));
    std::printf ("  ratio to base64 -d:                 %8.2f\n", median (ours) / median (peer));
    std::printf ("  framework's ratio to base64 -d:     %8.2f\n", median (framework) / median (peer));
    return 0;
}
