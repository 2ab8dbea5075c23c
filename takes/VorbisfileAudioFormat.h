#pragma once

#include "takes/DecoderReading.h"

/** Reads Ogg Vorbis through the system's libvorbisfile, in place of the framework's own Vorbis
    reader, giving the samples libvorbisfile gives a player reading from the start (as oggdec
    does). Streams that do not start at granule position 0 (cut by another program without
    re-encoding, or with audio packets on the last header page) are common, and in them the
    library's own sample seek lands on other samples than the ones a plain read gives there; the
    framework's reader seeks before every block, so its takes held audio from elsewhere.

    So this reader never seeks by sample: it reads on from where it is, reads forward to a later
    position and opens the stream again for an earlier one. Takes are read start to end.

    Channels come in Vorbis order (see VorbisChannelOrder.h). A chained stream is read up to the
    first link whose rate or channel count differs from the first link's.
    Reading only; a reader is used by one thread at a time. Any thread may create one.
*/
class VorbisfileAudioFormat : public ReadOnlyAudioFormat
{
public:
    VorbisfileAudioFormat();

    /** A reader for the stream, which it then owns, or nullptr when the stream holds no Vorbis
        audio (the stream is deleted then only when `deleteStreamIfOpeningFails`). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};
