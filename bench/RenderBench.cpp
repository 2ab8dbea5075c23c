// One export as the export worker does it: read a take, render the benchmark's edits, write a
// 24-bit WAV. bench/render-and-write.sh times this process against sox doing the same chain.
//
// Usage: RuvoRenderBench <take file in the library folder (~/Music/Ruvo)> <output .wav>

#include "takes/AudioFileWriting.h"
#include "takes/RenderEdits.h"
#include "takes/TakeLoading.h"
#include "takes/TakeMetadata.h"

#include <cstdio>

namespace
{
double secondsSince (double startMs) { return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0; }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: RuvoRenderBench <take file> <output .wav>\n");
        return 2;
    }

    const juce::File input (juce::String::fromUTF8 (argv[1]));
    const juce::File output (juce::String::fromUTF8 (argv[2]));

    auto start = juce::Time::getMillisecondCounterHiRes();
    // The export worker's own loading: a local file inside the library folder.
    auto take = loadTakeAudio (input.getFullPathName(), {}, {});

    if (! take)
    {
        std::fprintf (stderr, "cannot load %s as a take in the library folder\n", argv[1]);
        return 1;
    }

    const auto readSeconds = secondsSince (start);

    TakeEdits edits;
    edits.start = 1.0;
    edits.end = 599.0;
    edits.reverse = true;
    edits.fadeIn = 2.0;
    edits.fadeOut = 2.0;
    edits.mono = true;
    edits.rate = 1.5;
    edits.gain = 0.8f;

    start = juce::Time::getMillisecondCounterHiRes();
    renderEdits (*take, edits);
    const auto renderSeconds = secondsSince (start);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("title", "Benchmark take");
    const auto tags = metadataFromPayload (juce::var (payload));

    start = juce::Time::getMillisecondCounterHiRes();
    output.deleteFile();
    const auto written = writeBufferToFile (output, false, 24, take->sampleRate, take->buffer, tags);
    const auto writeSeconds = secondsSince (start);

    std::fprintf (stderr, "read %.3f s, render %.3f s, write %.3f s\n", readSeconds, renderSeconds, writeSeconds);
    return written ? 0 : 1;
}
