#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Base64 decoding with exactly the acceptance and output of juce::Base64::convertFromBase64,
    without its byte-by-byte writes: the standard alphabet only, four characters per group, '='
    allowed only as a group's third or fourth character (it ends that group's output), no
    white space, and a text whose length is not a multiple of four fails after its last whole
    group. Groups before the first bad one are still decoded, as the framework's decoder writes
    them before it fails. Pure functions: any thread.
*/
namespace Base64Decoding
{
struct Result
{
    size_t textUsed = 0; // characters consumed, always whole groups
    size_t bytesWritten = 0;
    bool failed = false; // a bad group, or a trailing part group, was met
};

/** Decodes whole groups of text[0, length) into out until a bad group is met, fewer than three
    bytes of room remain, or only a part group (fewer than four characters) is left, which fails.
    `out` must hold `room` bytes; call again with the rest of the text to go on.
*/
Result decode (const char* text, size_t length, juce::uint8* out, size_t room);

/** The largest byte count `textLength` characters can decode to. */
constexpr size_t maxDecodedSize (size_t textLength) { return textLength / 4 * 3; }
} // namespace Base64Decoding
