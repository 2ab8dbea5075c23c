#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** Helpers of the writing tests: independent checks of written audio files
    (command-line tools and a RIFF chunk walker). */
namespace ruvo::test
{
struct ToolResult
{
    int exitCode = -1;
    juce::String output; ///< standard output only
};

/** Runs a tool under coreutils' timeout, so a stuck tool ends and the test goes on, in the
    C.UTF-8 locale whatever the caller's. Any thread. */
ToolResult runToolForOutput (const juce::StringArray& arguments);

/** The sub-chunks of the RIFF file's LIST chunk of type INFO, identifier to text. Empty when
    the file has no such chunk. */
std::map<juce::String, juce::String> readRiffInfo (const juce::File& wavFile);

/** Every sample as a left-aligned 32-bit integer, interleaved, as sox decodes the file. */
std::vector<juce::int32> decodeWithSox (const juce::File& audioFile);
} // namespace ruvo::test
