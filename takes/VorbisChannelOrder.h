#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Vorbis orders three to eight channels its own way (L C R, then the surrounds, the LFE last:
    5.1 is L C R Ls Rs LFE), while WAV and FLAC, which a take is written as, order them L R C
    LFE and then the surrounds. This reader gives the Vorbis reader's channels in the WAV/FLAC
    order, so each keeps its meaning in the written file; other channel counts pass unchanged.
    Takes ownership of `vorbis`. Used by one thread at a time, like the reader it wraps. */
std::unique_ptr<juce::AudioFormatReader> inWaveChannelOrder (std::unique_ptr<juce::AudioFormatReader> vorbis);

/** The speakers of WAV's (and FLAC's) default order for this many channels, for the WAV
    writer's channel mask: the framework's own choice for seven and eight channels names other
    speakers than the 6.1 and 7.1 that Vorbis, FLAC and WAV's default order mean. */
juce::AudioChannelSet waveChannelLayout (int numChannels);
