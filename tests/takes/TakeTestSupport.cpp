/*
 * Makes audio files for the tests and reads them back by running command-line tools such as sox
 * and ffmpeg, so expected samples come from outside the code under test. Each tool call goes
 * through runTool, which reduces the result to success or failure. A failed tool is reported with
 * EXPECT and the helper still returns, so the calling test goes on.
 */
#include "TakeTestSupport.h"

#include "WritingTestSupport.h"
#include "support/UniqueTemporaryFolder.h"

#include <cstring>

namespace ruvo::test
{
TempFolder::TempFolder()
    : folder (makeUniqueTemporaryFolder ("ruvo-takes-"))
{
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }

bool runTool (const juce::StringArray& arguments) { return runToolForOutput (arguments).exitCode == 0; }

// The samples are interleaved into a temporary raw file beside the target, which sox then wraps as
// WAV: channels {1, 2} and {3, 4} are stored as 1, 3, 2, 4. At least one channel is needed, and
// none may be shorter than the first, whose length drives the loop.
juce::File writeFloatWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels)
{
    const auto raw = file.withFileExtension ("f32");
    juce::MemoryOutputStream interleaved;

    for (size_t i = 0; i < channels.front().size(); ++i)
        for (const auto& channel : channels)
            interleaved.writeFloat (channel[i]);

    raw.replaceWithData (interleaved.getData(), interleaved.getDataSize());
    const bool written =
        runTool ({ "sox", "-t", "f32", "-r", juce::String (sampleRate), "-c", juce::String ((int) channels.size()),
                   raw.getFullPathName(), "-e", "floating-point", "-b", "32", file.getFullPathName() });
    raw.deleteFile();
    EXPECT_TRUE (written) << file.getFullPathName();
    return file;
}

std::vector<std::vector<float>> constantChannels (int numChannels, int numSamples, float value)
{
    return std::vector<std::vector<float>> ((size_t) numChannels, std::vector<float> ((size_t) numSamples, value));
}

juce::File makeTone (const juce::File& folder, const juce::String& format, double sampleRate, int numChannels,
                     double seconds)
{
    // The duration is not part of the name, so a second tone with the same rate and channel count
    // in the same folder replaces the first.
    const auto name = "tone-" + juce::String (numChannels) + "-" + juce::String ((int) sampleRate);
    const auto wav = folder.getChildFile (name + ".wav");
    const auto target = folder.getChildFile (name + "." + format);

    // Without dither (-R), so that every run makes the same bytes.
    bool made = runTool ({ "sox", "-R", "-n", "-r", juce::String (sampleRate), "-c", juce::String (numChannels), "-b",
                           "16", wav.getFullPathName(), "synth", juce::String (seconds), "sine", "440", "vol", "0.5" });

    // The other formats are encoded from the WAV, and only if that was made. For "wav" no branch
    // runs, as target and wav are the same path.
    if (format == "aiff")
        made = made && runTool ({ "sox", wav.getFullPathName(), target.getFullPathName() });
    else if (format == "flac")
        made = made && runTool ({ "flac", "-s", "-f", "-o", target.getFullPathName(), wav.getFullPathName() });
    else if (format == "ogg")
        made = made && runTool ({ "oggenc", "-Q", "-o", target.getFullPathName(), wav.getFullPathName() });
    else if (format == "mp3")
        made = made && runTool ({ "lame", "--quiet", wav.getFullPathName(), target.getFullPathName() });

    EXPECT_TRUE (made) << "making " << target.getFullPathName();
    return target;
}

// A file that cannot be read gives an empty block.
juce::MemoryBlock readWhole (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

std::vector<float> decodeWithFfmpeg (const juce::File& file)
{
    // For take.wav this is take.ffmpeg.f32; it stays beside the source, and -y lets a later call
    // overwrite it.
    const auto raw = file.withFileExtension ("ffmpeg.f32");
    EXPECT_TRUE (runTool (
        { "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f", "f32le", raw.getFullPathName() }));
    const auto bytes = readWhole (raw);
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}
} // namespace ruvo::test
