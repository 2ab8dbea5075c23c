#pragma once

#include "support/TemporaryHome.h"
#include "takes/TakeAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ruvo::test
{
/** Runs a blocking call where the product runs it, on a worker rather than the message thread
    (the fetch asserts so), and returns its result.
*/
template <typename Function>
auto onWorkerThread (Function&& function)
{
    std::optional<decltype (function())> result;
    std::thread worker ([&] { result.emplace (function()); });
    worker.join();
    return std::move (*result);
}

/** A fresh folder under the system's temp folder, deleted with its contents afterwards. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

/** A test with HOME and the XDG folders pointed at a fresh folder. JUCE resolves "~" and the
    music folder from HOME on every call, so the library folder moves with it. */
class TempHomeTest : public ::testing::Test
{
protected:
    juce::File home() const { return temporaryHome.folder; }

private:
    TemporaryHome temporaryHome;
};

/** Runs a command-line tool to its end (60 s at most); true when it exits with status 0. */
bool runTool (const juce::StringArray& arguments);

/** Writes 32-bit float samples with sox, so values come back exactly; one vector per channel. */
juce::File writeFloatWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels);

/** The same value in every sample of every channel. */
std::vector<std::vector<float>> constantChannels (int numChannels, int numSamples, float value);

/** A 0.5-amplitude 440 Hz tone made with sox (and flac, oggenc, lame for those formats), the
    same bytes on every run. */
juce::File makeTone (const juce::File& folder, const juce::String& format, double sampleRate, int numChannels,
                     double seconds);

juce::MemoryBlock readWhole (const juce::File& file);

/** ffmpeg's decoding of `file`, interleaved, at the file's own rate and channel count. */
std::vector<float> decodeWithFfmpeg (const juce::File& file);
} // namespace ruvo::test
