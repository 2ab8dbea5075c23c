/*
 * Drives the frame protocol from both ends: frames are encoded to bytes, fed to a FrameReader, and
 * compared with what went in. After each delivery the reader is drained with next() until it has
 * no whole frame left, because a single delivery may finish several frames or none. Bytes enter
 * either through append() or, for a large body, through the memory bodySpace() offers, followed by
 * bodyFilled(). The remaining tests cover the bodies inside frames, checking that each encoder and
 * its parser agree and that malformed text is refused.
 */
#include "webview/HelperProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
namespace Protocol = ruvo::HelperProtocol;
using Protocol::FrameType;

// The explicit length of 10 in the evaluate body keeps its embedded NUL, which a plain literal
// would cut at "nul". The two bodies sized from largeBody differ by one byte, so both sides of
// that threshold are covered, and the empty bodies check that a frame can be complete with its
// header alone.
std::vector<Protocol::Frame> sampleFrames()
{
    // View ids of every byte width, on small and large bodies alike.
    return { { FrameType::pageMessage, 1, "{\"eventId\":\"x\"}" },
             { FrameType::loadUrl, 2, "" },
             { FrameType::evaluate, 0x0102, std::string ("nul\0inside", 10) },
             { FrameType::evaluationResult, 0x030201, std::string (300000, '\xe2') },
             { FrameType::pageMessage, 0xfffffffeu, std::string (Protocol::FrameReader::largeBody, 'L') },
             { FrameType::pageMessage, 0x01000000, std::string (Protocol::FrameReader::largeBody - 1, 'S') },
             { FrameType::pageLoaded, 3, "http://127.0.0.1:1/" },
             { FrameType::startFailed, Protocol::helperViewId, "no-display" },
             { FrameType::openView, 4, Protocol::openViewBody (0x2a00007, "1.5000") },
             { FrameType::closeView, 4, "" },
             { FrameType::viewEnded, 5, Protocol::viewEndedCrashed },
             { FrameType::dragFiles, 6, "file:///home/u/Music/Ruvo/Kick%20808.wav\r\n" } };
}

std::string encodeAll (const std::vector<Protocol::Frame>& frames)
{
    std::string bytes;

    for (const auto& frame : frames)
        bytes += Protocol::encodeFrame (frame.type, frame.viewId, frame.body);

    return bytes;
}

void expectSameFrames (const std::vector<Protocol::Frame>& received, const std::vector<Protocol::Frame>& sent)
{
    // The sizes must match before the loop, which indexes both vectors by the sent count. A fatal
    // failure here returns from this helper only, so the calling test carries on with its next
    // piece size.
    ASSERT_EQ (received.size(), sent.size());

    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (received[i].type, sent[i].type);
        EXPECT_EQ (received[i].viewId, sent[i].viewId);
        EXPECT_EQ (received[i].body, sent[i].body);
    }
}

// Pipes deliver bytes in arbitrary pieces: whatever the cut, the same frames come out in order.
TEST (HelperProtocol, FramesSurviveAnySplitOfTheByteStream)
{
    const auto frames = sampleFrames();
    const auto bytes = encodeAll (frames);

    for (const auto readsInPlace : { false, true })
        for (const std::size_t piece : { std::size_t (1), std::size_t (2), std::size_t (4), std::size_t (5),
                                         std::size_t (7), std::size_t (4096), std::size_t (70000), bytes.size() })
        {
            // A header is nine bytes: four of length, one of type, four of view id. Pieces of 4
            // and 5 first cut just after the length and just after the type, 7 cuts inside the
            // view id, and bytes.size() delivers all twelve frames at once.
            SCOPED_TRACE ("piece size " + std::to_string (piece) + (readsInPlace ? ", in place" : ""));
            Protocol::FrameReader reader;
            std::vector<Protocol::Frame> received;

            for (std::size_t offset = 0; offset < bytes.size();)
            {
                // As the editor reads: the rest of a large body straight into its place when offered.
                const auto size = std::min (piece, bytes.size() - offset);

                if (auto space = reader.bodySpace(); space.has_value() && readsInPlace)
                {
                    // The offered space may be smaller than the piece. Copying more than its size
                    // would overrun the body and swallow the start of the next frame's header, so
                    // the rest waits for the next turn of the loop.
                    const auto taken = std::min (size, space->size);
                    std::memcpy (space->data, bytes.data() + offset, taken);
                    // The reader can't see the copy, so it has to be told how many bytes arrived
                    // before next() is asked for the frame.
                    reader.bodyFilled (taken);
                    offset += taken;
                }
                else
                {
                    reader.append (bytes.data() + offset, size);
                    offset += size;
                }

                while (auto frame = reader.next())
                    received.push_back (std::move (*frame));
            }

            ASSERT_FALSE (reader.failed());
            expectSameFrames (received, frames);
        }
}

// The editor hands each large body's memory back for the next large frame: whatever came before
// in that memory, longer or shorter, each body comes out exactly as sent.
TEST (HelperProtocol, ARecycledBodyCarriesNothingIntoTheNextFrame)
{
    // The sizes go down and up again, so memory handed back is at times longer than the next large
    // body and at times shorter, with a small frame in between.
    const std::vector<Protocol::Frame> frames { { FrameType::pageMessage, 1, std::string (300000, 'a') },
                                                { FrameType::pageMessage, 2,
                                                  std::string (Protocol::FrameReader::largeBody, 'b') },
                                                { FrameType::pageLoaded, 3, "small" },
                                                { FrameType::evaluationResult, 4, std::string (400000, 'c') },
                                                { FrameType::pageMessage, 5, std::string (70000, 'd') } };

    // With pieces of 5, the second one holds the last four header bytes and the first body byte. A
    // piece of 1048576 bytes carries even the 400000-byte body and its header in one append.
    for (const std::size_t piece : { std::size_t (5), std::size_t (4096), std::size_t (1) << 20 })
    {
        SCOPED_TRACE ("piece size " + std::to_string (piece));
        Protocol::FrameReader reader;
        std::vector<Protocol::Frame> received;

        // Each frame's bytes come after the one before has been handled, as from a page waiting
        // for its replies.
        for (const auto& sent : frames)
        {
            const auto bytes = Protocol::encodeFrame (sent.type, sent.viewId, sent.body);

            for (std::size_t offset = 0; offset < bytes.size(); offset += piece)
            {
                reader.append (bytes.data() + offset, std::min (piece, bytes.size() - offset));

                while (auto frame = reader.next())
                {
                    // The frame is copied before its body is moved into recycle(). The reader may
                    // then overwrite that memory without touching what the final comparison looks
                    // at.
                    received.push_back (*frame);
                    reader.recycle (std::move (frame->body));
                }
            }
        }

        ASSERT_FALSE (reader.failed());
        expectSameFrames (received, frames);
    }
}

// A peer that sends garbage is cut off, not trusted with an allocation or a guess.
TEST (HelperProtocol, MalformedHeadersStopTheReader)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };

    // Built by hand in wire order: length, type, view id. No body follows, so the reader has to
    // refuse on the header alone instead of waiting for more bytes.
    std::string oversized;
    Protocol::appendU32 (oversized, Protocol::maxBodySize + 1);
    oversized.push_back ('M');
    Protocol::appendU32 (oversized, 1);

    auto unknownType = Protocol::encodeHeader (FrameType::pageMessage, 1, 0);
    // Index 4 is the type byte, just after the four length bytes. The rest of the header stays
    // valid.
    unknownType[4] = '?';

    const Case cases[] = { { "length above the limit", oversized }, { "unknown frame type", unknownType } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Protocol::FrameReader reader;
        reader.append (c.bytes.data(), c.bytes.size());
        EXPECT_FALSE (reader.next().has_value());
        EXPECT_TRUE (reader.failed());

        // Failure is permanent: even a well-formed frame appended afterwards is not returned.
        const auto good = Protocol::encodeFrame (FrameType::pageLoaded, 1, "later");
        reader.append (good.data(), good.size());
        EXPECT_FALSE (reader.next().has_value());
    }
}

TEST (HelperProtocol, EvaluationBodiesRoundTripAndShortOnesAreRejected)
{
    const auto evaluation = Protocol::parseEvaluateBody (Protocol::evaluateBody (0x01020304u, "1 + 1"));
    ASSERT_TRUE (evaluation.has_value());
    EXPECT_EQ (evaluation->requestId, 0x01020304u);
    EXPECT_EQ (evaluation->script, "1 + 1");

    for (const bool ok : { true, false })
    {
        const auto result = Protocol::parseEvaluationResultBody (Protocol::evaluationResultBody (7, ok, "[1]"));
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->requestId, 7u);
        EXPECT_EQ (result->ok, ok);
        EXPECT_EQ (result->text, "[1]");
    }

    // Three bytes can't hold the four-byte request id, and four leave no room for the ok flag a
    // result also carries.
    EXPECT_FALSE (Protocol::parseEvaluateBody ("abc").has_value());
    EXPECT_FALSE (Protocol::parseEvaluationResultBody ("abcd").has_value());
}
} // namespace

namespace
{
TEST (HelperProtocol, OpenViewBodiesRoundTripAndMalformedOnesAreRejected)
{
    const auto parsed = Protocol::parseOpenViewBody (Protocol::openViewBody (4294967295ul, "2.0000"));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (parsed->socketWindow, 4294967295ul);
    EXPECT_EQ (parsed->scaleText, "2.0000");

    // The window must be a nonzero decimal number followed by a space and the scale. The last two
    // numbers exceed 18446744073709551615, the largest 64-bit value, and must not wrap round to a
    // plausible window.
    for (const char* body : { "", "12", " 1.0", "0 1.0", "-3 1.0", "0x2a 1.0", "12a 1.0", "99999999999999999999 1.0",
                              "123456789012345678901 1.0" })
    {
        SCOPED_TRACE (body);
        EXPECT_FALSE (Protocol::parseOpenViewBody (body).has_value());
    }
}

TEST (HelperProtocol, DragBodiesAreUriListsEndedByCrLf)
{
    const std::string uris[] = { "file:///a/one.wav", "file:///b/Kick%20808.wav" };
    // Every URI gets its own CRLF, the last one included, and an existing %20 is not escaped
    // again.
    EXPECT_EQ (Protocol::uriListBody (uris, 2), "file:///a/one.wav\r\nfile:///b/Kick%20808.wav\r\n");
    EXPECT_EQ (Protocol::uriListBody (uris, 0), "");
}
} // namespace
