#include "LocalHttpServer.h"
#include "TakeTestSupport.h"
#include "WritingTestSupport.h"

#include "takes/AudioDecoding.h"
#include "takes/AudioFileWriting.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeLoading.h"
#include "takes/TakeMetadata.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using ruvo::test::decodeWithFfmpeg;
using ruvo::test::LocalHttpServer;
using ruvo::test::readWhole;
using ruvo::test::runTool;

/** A chirp made with sox (without dither, so that every run has the same bytes): audio from any
    other place in the take would differ. */
juce::File makeChirp (const juce::File& file, int rate, int channels, int bits, double seconds)
{
    EXPECT_TRUE (runTool ({ "sox", "-R", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b",
                            juce::String (bits), file.getFullPathName(), "synth", juce::String (seconds), "sine",
                            "100-" + juce::String (rate / 4), "vol", "0.5" }));
    return file;
}

/** The packets of the first logical stream of an Ogg file, with their granule positions. */
std::vector<std::pair<std::vector<unsigned char>, ogg_int64_t>> readPackets (const juce::MemoryBlock& bytes)
{
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    auto* buffer = ogg_sync_buffer (&sync, (long) bytes.getSize());
    std::memcpy (buffer, bytes.getData(), bytes.getSize());
    ogg_sync_wrote (&sync, (long) bytes.getSize());

    ogg_stream_state stream;
    bool started = false;
    std::vector<std::pair<std::vector<unsigned char>, ogg_int64_t>> packets;
    ogg_page page;
    ogg_packet packet;

    while (ogg_sync_pageout (&sync, &page) == 1)
    {
        if (! started)
            ogg_stream_init (&stream, ogg_page_serialno (&page));

        started = true;
        ogg_stream_pagein (&stream, &page);

        while (ogg_stream_packetout (&stream, &packet) == 1)
            packets.push_back (
                { std::vector<unsigned char> (packet.packet, packet.packet + packet.bytes), packet.granulepos });
    }

    if (started)
        ogg_stream_clear (&stream);

    ogg_sync_clear (&sync);
    return packets;
}

/** The stream of `oggenc` paged again the way some older encoders page it: the last header page
    also carries the first `audioPackets` audio packets and a granule position above 0.
    Granule positions are counted from the packets' block sizes, as an encoder does. */
juce::MemoryBlock withAudioOnTheHeaderPage (const juce::MemoryBlock& oggencStream, int audioPackets)
{
    const auto packets = readPackets (oggencStream);
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init (&info);
    vorbis_comment_init (&comment);

    ogg_stream_state out;
    ogg_stream_init (&out, 20240601);
    juce::MemoryOutputStream result;
    const auto writePages = [&] (bool flush)
    {
        ogg_page page;

        while (flush ? ogg_stream_flush (&out, &page) : ogg_stream_pageout (&out, &page))
        {
            result.write (page.header, (size_t) page.header_len);
            result.write (page.body, (size_t) page.body_len);
        }
    };

    ogg_int64_t granule = 0;
    long previousBlock = 0;

    for (size_t i = 0; i < packets.size(); ++i)
    {
        auto bytes = packets[i].first;
        ogg_packet packet {};
        packet.packet = bytes.data();
        packet.bytes = (long) bytes.size();
        packet.b_o_s = i == 0;
        packet.e_o_s = i + 1 == packets.size();
        packet.packetno = (ogg_int64_t) i;

        if (i < 3)
        {
            EXPECT_EQ (vorbis_synthesis_headerin (&info, &comment, &packet), 0);
        }
        else
        {
            const auto block = vorbis_packet_blocksize (&info, &packet);
            granule += previousBlock > 0 ? previousBlock / 4 + block / 4 : 0;
            previousBlock = block;
        }

        // The last packet keeps the encoder's own end, which cuts the final block short.
        packet.granulepos = packet.e_o_s ? packets[i].second : granule;
        ogg_stream_packetin (&out, &packet);

        if (i == 0 || i == (size_t) (2 + audioPackets))
            writePages (true);
        else if (i > (size_t) (2 + audioPackets))
            writePages (false);
    }

    writePages (true);
    ogg_stream_clear (&out);
    vorbis_comment_clear (&comment);
    vorbis_info_clear (&info);
    return result.getMemoryBlock();
}

float largestDifference (const juce::AudioBuffer<float>& buffer, const std::vector<float>& interleaved)
{
    const auto channels = buffer.getNumChannels();
    const auto common = juce::jmin (buffer.getNumSamples(), (int) (interleaved.size() / (size_t) channels));
    float largest = 0.0f;

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < common; ++i)
            largest = std::max (
                largest, std::abs (buffer.getSample (channel, i) - interleaved[(size_t) (i * channels + channel)]));

    return largest;
}

/** Blocks read out of order, across the decoder's own blocks and over the end, hold the samples
    at their place and silence past the end. */
void expectBlocksReadOutOfOrderMatch (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& whole)
{
    const auto length = whole.getNumSamples();

    for (const auto start : { length - 700, 0, length / 2 + 333, 1, length / 3 })
    {
        SCOPED_TRACE (start);
        constexpr int blockLength = 4000;
        juce::AudioBuffer<float> block (whole.getNumChannels(), blockLength);
        reader.read (&block, 0, blockLength, start, true, true);

        for (int channel = 0; channel < whole.getNumChannels(); ++channel)
            for (int i = 0; i < blockLength; ++i)
                ASSERT_EQ (block.getSample (channel, i),
                           start + i < length ? whole.getSample (channel, start + i) : 0.0f)
                    << "channel " << channel << " sample " << start + i;
    }
}

/** Ogg takes from other encoders, loaded from a file in the library and over HTTP, and saved as
    the save flow saves them, against an independent decoder. */
class OggTakes : public ruvo::test::TempHomeTest
{
protected:
    void SetUp() override { ASSERT_TRUE (library.createDirectory()); }

    /** The take from both places a page can name, each checked by `check`. */
    template <typename Check>
    void loadEveryWay (const juce::File& file, Check&& check)
    {
        server.serveFile ("/" + file.getFileName(), file);
        const juce::String address = server.urlFor ("/" + file.getFileName());

        for (const auto& [from, audio] :
             { std::pair { "file", ruvo::test::onWorkerThread (
                                       [&] { return loadTakeAudio (file.getFullPathName(), {}, {}); }) },
               std::pair { "HTTP", ruvo::test::onWorkerThread ([&] { return loadTakeAudio ({}, address, {}); }) } })
        {
            SCOPED_TRACE (from);
            ASSERT_TRUE (audio.has_value());
            check (*audio);
        }
    }

    /** The take saved from `body` as the save flow writes it (24-bit WAV), decoded by ffmpeg. */
    std::vector<float> savedAndReadBack (const juce::MemoryBlock& body)
    {
        auto reader = decodeFromMemory (body);
        EXPECT_NE (reader, nullptr);
        const auto saved = library.getChildFile ("saved.wav");

        if (reader == nullptr || ! writeReaderToWavFile (saved, *reader, metadataFromPayload ({})))
            return {};

        return decodeWithFfmpeg (saved);
    }

    const juce::File library = libraryFolder();
    LocalHttpServer server;
};

// Streams that do not begin at granule 0 are common: a cut made without re-encoding, or headers
// paged with audio. Each must give what libvorbisfile gives a player reading from the start, as
// oggdec writes it: the same length and, to oggdec's 16-bit rounding, the same samples.
TEST_F (OggTakes, VorbisNotStartingAtGranuleZeroGivesTheSamplesOggdecGives)
{
    const struct
    {
        const char* name;
        int rate, channels;
        double seconds;
        const char* cutAt;     // ffmpeg -ss, without re-encoding
        int audioOnHeaderPage; // audio packets paged with the last header
    } cases[] = {
        { "whole stream from oggenc", 44100, 2, 3.0, nullptr, 0 },
        { "cut at 1.3 s", 44100, 2, 3.0, "1.3", 0 },
        { "cut at 0.25 s, mono at 48 kHz", 48000, 1, 2.0, "0.25", 0 },
        { "audio on the last header page, mono", 44100, 1, 2.0, nullptr, 24 },
        { "audio on the last header page, stereo", 44100, 2, 1.5, nullptr, 40 },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stem = "take-" + juce::String (index++);
        const auto source = library.getChildFile (stem + ".source.ogg");
        const auto take = library.getChildFile (stem + ".ogg");
        ASSERT_TRUE (runTool (
            { "oggenc", "-Q", "-o", source.getFullPathName(),
              makeChirp (library.getChildFile (stem + ".wav"), c.rate, c.channels, 16, c.seconds).getFullPathName() }));

        if (c.cutAt != nullptr)
            ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-y", "-ss", c.cutAt, "-i", source.getFullPathName(),
                                    "-c:a", "copy", take.getFullPathName() }));
        else if (c.audioOnHeaderPage > 0)
        {
            const auto paged = withAudioOnTheHeaderPage (readWhole (source), c.audioOnHeaderPage);
            ASSERT_TRUE (take.replaceWithData (paged.getData(), paged.getSize()));
            EXPECT_TRUE (ruvo::test::runToolForOutput ({ "ogginfo", take.getFullPathName() })
                             .output.contains ("Terminal header page contains additional packets or has non-zero "
                                               "granulepos"));
        }
        else
            ASSERT_TRUE (source.copyFileTo (take));

        const auto oggdecOutput = library.getChildFile (stem + ".oggdec.wav");
        ASSERT_TRUE (runTool ({ "oggdec", "-Q", "-o", oggdecOutput.getFullPathName(), take.getFullPathName() }));
        const auto reference = decodeWithFfmpeg (oggdecOutput);
        const auto referenceLength = (int) (reference.size() / (size_t) c.channels);
        ASSERT_GT (referenceLength, c.rate / 2);

        // oggdec rounds to 16 bits; a sample from elsewhere in the chirp is off by far more.
        constexpr float oggdecStep = 1.0f / 32768.0f;
        std::optional<juce::AudioBuffer<float>> whole;

        loadEveryWay (take,
                      [&] (const TakeAudio& audio)
                      {
                          EXPECT_EQ (audio.sampleRate, (double) c.rate);
                          ASSERT_EQ (audio.buffer.getNumChannels(), c.channels);
                          EXPECT_EQ (audio.buffer.getNumSamples(), referenceLength);
                          EXPECT_LE (largestDifference (audio.buffer, reference), 0.5f * oggdecStep);
                          whole = audio.buffer;
                      });

        // Saving writes 24 bits from the same reader.
        const auto saved = savedAndReadBack (readWhole (take));
        EXPECT_EQ (saved.size(), reference.size());
        ASSERT_TRUE (whole.has_value());
        EXPECT_LE (largestDifference (*whole, saved), 1.0f / (1 << 23));

        const auto body = readWhole (take);
        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);
        expectBlocksReadOutOfOrderMatch (*reader, *whole);
    }
}

// Ogg FLAC is lossless: every sample of the source comes back, however it is named or fetched,
// and whether or not its header gives its length.
TEST_F (OggTakes, OggFlacGivesBackEverySampleOfItsSource)
{
    const struct
    {
        const char* name;
        int rate, channels, bits;
        const char* extension;
        bool byFfmpeg = false; // whose header leaves the length unsaid
    } cases[] = {
        { "16-bit stereo .oga", 44100, 2, 16, "oga" },
        { "24-bit mono .ogg at 96 kHz", 96000, 1, 24, "ogg" },
        { "16-bit stereo named .flac", 48000, 2, 16, "flac" },
        { "ffmpeg's 16-bit stereo .oga", 44100, 2, 16, "oga", true },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stem = "take-" + juce::String (index++);
        const auto source = makeChirp (library.getChildFile (stem + ".wav"), c.rate, c.channels, c.bits, 1.5);
        const auto take = library.getChildFile (stem + "." + c.extension);
        ASSERT_TRUE (runTool (c.byFfmpeg
                                  ? juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName(),
                                                        "-c:a", "flac", take.getFullPathName() }
                                  : juce::StringArray { "flac", "--ogg", "-s", "-f", "-o", take.getFullPathName(),
                                                        source.getFullPathName() }));

        const auto expected = decodeWithFfmpeg (source);
        const auto length = (int) (expected.size() / (size_t) c.channels);
        ASSERT_EQ (length, (int) (c.rate * 1.5));
        std::optional<juce::AudioBuffer<float>> whole;

        loadEveryWay (take,
                      [&] (const TakeAudio& audio)
                      {
                          EXPECT_EQ (audio.sampleRate, (double) c.rate);
                          ASSERT_EQ (audio.buffer.getNumChannels(), c.channels);
                          EXPECT_EQ (audio.buffer.getNumSamples(), length);
                          EXPECT_EQ (largestDifference (audio.buffer, expected), 0.0f);
                          whole = audio.buffer;
                      });

        EXPECT_EQ (savedAndReadBack (readWhole (take)), expected);

        const auto body = readWhole (take);
        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);
        ASSERT_TRUE (whole.has_value());
        expectBlocksReadOutOfOrderMatch (*reader, *whole);
    }
}

// A body cut short, as a dropped connection leaves it: what arrived comes out at its place, and
// nothing else but silence.
TEST_F (OggTakes, OggCutShortKeepsWhatArrivedAtItsPlace)
{
    constexpr int length = 6 * 44100; // long enough that half of it holds many pages
    const auto source = makeChirp (library.getChildFile ("source.wav"), 44100, 2, 16, 6.0);
    const auto vorbis = library.getChildFile ("take.ogg"), flac = library.getChildFile ("take.oga");
    ASSERT_TRUE (runTool ({ "oggenc", "-Q", "-o", vorbis.getFullPathName(), source.getFullPathName() }));
    ASSERT_TRUE (runTool ({ "flac", "--ogg", "-s", "-f", "-o", flac.getFullPathName(), source.getFullPathName() }));

    {
        SCOPED_TRACE ("Vorbis, against oggdec of the same bytes");
        auto body = readWhole (vorbis);
        body.setSize (body.getSize() / 2);
        const auto cut = library.getChildFile ("cut.ogg");
        ASSERT_TRUE (cut.replaceWithData (body.getData(), body.getSize()));
        const auto oggdecOutput = library.getChildFile ("cut.oggdec.wav");
        ASSERT_TRUE (runTool ({ "oggdec", "-Q", "-o", oggdecOutput.getFullPathName(), cut.getFullPathName() }));
        const auto reference = decodeWithFfmpeg (oggdecOutput);

        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);
        const auto take = readWholeReader (*reader);
        ASSERT_TRUE (take.has_value());
        EXPECT_GT (take->buffer.getNumSamples(), length / 4);
        EXPECT_EQ ((size_t) take->buffer.getNumSamples() * 2, reference.size());
        EXPECT_LE (largestDifference (take->buffer, reference), 0.5f / 32768.0f);
    }

    {
        SCOPED_TRACE ("Ogg FLAC, against the source");
        auto body = readWhole (flac);
        body.setSize (body.getSize() / 2);
        const auto expected = decodeWithFfmpeg (source);

        auto reader = decodeFromMemory (body);
        ASSERT_NE (reader, nullptr);
        const auto take = readWholeReader (*reader);
        ASSERT_TRUE (take.has_value());
        const auto& buffer = take->buffer;

        // The header still claims the whole length; the part that arrived is exact, then silence.
        ASSERT_EQ (buffer.getNumSamples(), length);
        int arrived = 0;
        // Equal as == has it, spelt without == (JUCE 8's warnings flag that on floats).
        const auto same = [] (float a, float b) { return ! (a < b) && ! (b < a); };

        while (arrived < length && same (buffer.getSample (0, arrived), expected[(size_t) arrived * 2]) &&
               same (buffer.getSample (1, arrived), expected[(size_t) arrived * 2 + 1]))
            ++arrived;

        EXPECT_GT (arrived, length / 4);
        EXPECT_EQ (buffer.getMagnitude (arrived, length - arrived), 0.0f) << "from sample " << arrived;
    }
}
// Streams chained one after another (serial numbers of their own, as a radio recording or two
// files joined give them): the take begins with the first, never with the second. A link in
// another format ends the take there, as the reader keeps one rate and channel count.
TEST_F (OggTakes, AChainOfStreamsBeginsWithItsFirstLink)
{
    const struct
    {
        const char* name;
        int secondRate, secondChannels;
        bool secondIncluded;
    } cases[] = {
        { "two links of one format", 22050, 2, true },
        { "the second at another rate, in mono", 11025, 1, false },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stem = "chain-" + juce::String (index++);
        juce::Array<juce::File> links;

        for (const auto& [rate, channels, seconds, serial] :
             { std::tuple { 22050, 2, 1.0, "1111" }, std::tuple { c.secondRate, c.secondChannels, 0.6, "2222" } })
        {
            const auto link = library.getChildFile (stem + "-" + serial + ".ogg");
            ASSERT_TRUE (
                runTool ({ "oggenc", "-Q", "-s", serial, "-o", link.getFullPathName(),
                           makeChirp (library.getChildFile (stem + "-" + serial + ".wav"), rate, channels, 16, seconds)
                               .getFullPathName() }));
            links.add (link);
        }

        // Each link alone, as oggdec decodes a single stream, is what the chain holds in turn.
        std::vector<float> reference;

        for (const auto& link : c.secondIncluded ? links : juce::Array<juce::File> { links[0] })
        {
            const auto decoded = library.getChildFile (link.getFileNameWithoutExtension() + ".oggdec.wav");
            ASSERT_TRUE (runTool ({ "oggdec", "-Q", "-o", decoded.getFullPathName(), link.getFullPathName() }));
            const auto samples = decodeWithFfmpeg (decoded);
            reference.insert (reference.end(), samples.begin(), samples.end());
        }

        auto joined = readWhole (links[0]);
        joined.append (readWhole (links[1]).getData(), readWhole (links[1]).getSize());
        const auto take = library.getChildFile (stem + ".ogg");
        ASSERT_TRUE (take.replaceWithData (joined.getData(), joined.getSize()));

        loadEveryWay (take,
                      [&] (const TakeAudio& audio)
                      {
                          EXPECT_EQ (audio.sampleRate, 22050.0);
                          ASSERT_EQ (audio.buffer.getNumChannels(), 2);
                          EXPECT_EQ ((size_t) audio.buffer.getNumSamples() * 2, reference.size());
                          EXPECT_LE (largestDifference (audio.buffer, reference), 0.5f / 32768.0f);
                      });

        EXPECT_EQ (savedAndReadBack (joined).size(), reference.size());
    }
}
} // namespace
