#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Registers the formats a take may arrive in, in this order: WAV, AIFF, FLAC, Ogg Vorbis (the
    system's libvorbisfile, see VorbisfileAudioFormat.h), Ogg FLAC (libFLAC, see
    OggFlacAudioFormat.h) and MP3 (the system's libmpg123, see Mpg123AudioFormat.h). Any thread. */
void registerTakeFormats (juce::AudioFormatManager& manager);

/** Finds a reader for a fetched body among the take formats (WAV, AIFF, FLAC, Ogg Vorbis, Ogg FLAC, MP3),
    asked in registration order; the first that accepts wins.

    The body comes from the network, so headers the framework's readers are known to mishandle are
    refused here before they reach them (see AudioBodyGuards.h). The reader reads straight from
    `body`, which must outlive it. Returns nullptr when no format accepts the body.
    Any thread; every call builds its own format manager.
*/
std::unique_ptr<juce::AudioFormatReader> decodeFromMemory (const juce::MemoryBlock& body);

/** One format's reader for `body`, through the same guards, or nullptr. Also refuses a reader
    whose length could not have come from a body this size, so a tiny body cannot make its
    caller allocate gigabytes. `body` must outlive the reader. */
std::unique_ptr<juce::AudioFormatReader> createGuardedReader (juce::AudioFormat& format, const juce::MemoryBlock& body);

/** A WAV file's reader that takes the audio from the file as it reads, behind the same guard
    as a body in memory: the guard sees the file's head, and a PcmWavReader reads the data
    region with the format the guard checked, giving the same samples. nullptr with
    `wholeFileNeeded` set when the guard must see more than the head (say, a large chunk before
    the audio): decode the whole file from memory then.

    Neither a copy nor a mapping of the whole file: a copy costs as much memory again as the
    file, and touching a mapped page after another program has shortened the file kills the
    process. A read that comes up short gives silence instead. Any thread. */
std::unique_ptr<juce::AudioFormatReader> createStreamedWavReader (const juce::File& file, bool& wholeFileNeeded);
