#pragma once

#include "takes/DecoderReading.h"

/** Reads MPEG audio layer III (".mp3") through the system's libmpg123, in place of the
    framework's own MP3 reader. libmpg123 reads Xing/Info and LAME headers, so VBR and ABR
    streams have their true length and gapless start and end, and it decodes MPEG-2 and 2.5
    (16 to 24 kHz, 8 to 12 kHz) with their own 576 samples a frame. The whole stream is scanned
    when the reader is made, so the length is exact and every read lands on its sample.

    Reading only; a reader is used by one thread at a time. Any thread may create one.
*/
class Mpg123AudioFormat : public ReadOnlyAudioFormat
{
public:
    Mpg123AudioFormat();

    /** A reader for the stream, which it then owns, or nullptr when the stream holds no layer
        III audio (the stream is deleted then only when `deleteStreamIfOpeningFails`). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};
