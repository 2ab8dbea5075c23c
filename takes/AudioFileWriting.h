#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Writing takes to disk. Called on save and export workers; each call owns its format,
    stream and writer, and two calls on the same file are not kept apart. A target that exists
    is written from its first byte (its old content is gone). Every failure is false; a file may
    be left behind (empty when the writer was refused, partly written when writing failed).
*/

/** Writes the whole buffer as FLAC (with the tags as Vorbis comments) or as WAV (with the
    tags in its LIST INFO chunk), at the given bit depth (8 to 24) and sample rate. Each sample
    becomes the nearest step of that depth, so audio decoded from a file of that depth is
    written back bit for bit; samples beyond full scale are clipped. */
bool writeBufferToFile (const juce::File& target, bool flac, int bitDepth, double sampleRate,
                        const juce::AudioBuffer<float>& buffer, const juce::StringPairArray& tags);

/** Copies everything the reader delivers into a 24-bit WAV at the reader's own rate and
    channel count. True only when every block was read and written. */
bool writeReaderToWavFile (const juce::File& target, juce::AudioFormatReader& reader,
                           const juce::StringPairArray& tags);

/** The last resort of a save: the fetched bytes, unchanged, without tags. */
bool writeRawBytes (const juce::File& target, const juce::MemoryBlock& bytes);
