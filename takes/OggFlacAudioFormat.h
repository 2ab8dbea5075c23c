#pragma once

#include "takes/DecoderReading.h"

/** Reads FLAC in an Ogg container (as `flac --ogg` writes it) through libFLAC's own Ogg
    support. The framework's FLAC reader expects a native stream: it found the FLAC header
    inside the first Ogg page and then read the pages as frames, giving silence or audio with
    holes. The native FLAC guard refuses Ogg bodies, so they reach this format instead.

    A stream whose header does not say how many samples it holds (ffmpeg's) is decoded once to
    count them. Samples come as floats, exactly the stream's integers scaled to
    [-1, 1). Reading only; a reader is used by one thread at a time. Any thread may create one.
*/
class OggFlacAudioFormat : public ReadOnlyAudioFormat
{
public:
    OggFlacAudioFormat();

    /** A reader for the stream, which it then owns, or nullptr when the stream is no Ogg FLAC
        (the stream is deleted then only when `deleteStreamIfOpeningFails`). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};
