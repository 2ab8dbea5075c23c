// The transfer state machine, driven as the page drives it: each case is a script of page
// messages and of what the user and the clock do, with the messages the page must get. Texts
// outside ASCII go in raw, as the page's JSON.stringify sends them.
#include "PackHarness.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using ruvo::test::PackHarness;

// Offset 0 gives 7, offset 1 gives 38, offset 8 gives 255 and offset 9 wraps to 30. As 31 is odd,
// all 256 values occur before the pattern repeats, so bytes shifted by less than 256 places show
// up in a comparison.
juce::uint8 patternByte (juce::int64 offset) { return (juce::uint8) ((offset * 31 + 7) & 0xff); }

// The offset is the place in the whole pack and not in the chunk, so separately made chunks join
// into one unbroken pattern.
juce::MemoryBlock patternBytes (juce::int64 offset, size_t count)
{
    juce::MemoryBlock bytes (count);

    for (size_t i = 0; i < count; ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = patternByte (offset + (juce::int64) i);

    return bytes;
}

// Both the type and the payload pass through JUCE's JSON writer, so ids with quotes or non-ASCII
// characters arrive properly escaped. Cases that need malformed or unusual JSON use raw text
// instead.
juce::String pageMessage (const juce::String& type, const juce::var& payload)
{
    return juce::JSON::toString (ruvo::test::makeObject ({ { "type", type }, { "payload", payload } }), true);
}

/** Runs a script. Steps:
      a page message as JSON text ("{...}"),
      "begin ID SIZE" (filename "Drums"), "chunk ID SEQ COUNT" (the next COUNT bytes of the
      pattern for that id, in Base64), "end ID", "abort ID",
      "choose ID NAME" (the dialog returns NAME in the packs folder), "cancel ID",
      "advance MS" (the clock), "settle" (posted steps run), "finish" (finishing steps run).
*/
class Script
{
public:
    // The destination folder exists before the first step, so a "choose" can be finished without
    // any further set-up.
    explicit Script (PackHarness& h)
        : harness (h),
          packs (h.home.folder.getChildFile ("Packs"))
    {
        packs.createDirectory();
    }

    // Returns the messages sent since the last time they were taken. The harness and the byte
    // offsets persist between calls, so a test can run a script in parts and check each part's
    // messages on their own.
    std::vector<juce::String> run (const std::vector<juce::String>& steps)
    {
        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.toStdString());

            // Raw JSON goes to the page entry untouched. This is how a case sends a missing field,
            // an odd number or broken Base64, none of which the verbs can express.
            if (step.startsWith ("{"))
            {
                harness.page (step);
                continue;
            }

            // Empty tokens are kept, so "begin  10" with two spaces yields an empty id and the
            // size 10. It also means that ids and names used with verbs cannot contain spaces.
            // Reading past the last word gives an empty string, which is why "settle" needs no id.
            auto words = juce::StringArray::fromTokens (step, " ", "");
            const auto& verb = words[0];
            const auto& id = words[1];

            if (verb == "begin")
                harness.page (pageMessage (
                    "save-pack-begin",
                    ruvo::test::makeObject (
                        { { "id", id }, { "size", words[2].getLargeIntValue() }, { "filename", "Drums" } })));
            else if (verb == "chunk")
            {
                const auto count = (size_t) words[3].getIntValue();
                // An id seen for the first time starts at offset 0. "chunk abc 0 6" then sends
                // pattern bytes 0 to 5 and "chunk abc 1 4" sends bytes 6 to 9. The offset also
                // moves on for a chunk that is refused, so a script that checks a placed file must
                // not have one refused before its good ones.
                const auto bytes = patternBytes (offsets[id], count);
                offsets[id] += (juce::int64) count;
                harness.page (pageMessage (
                    "save-pack-chunk", ruvo::test::makeObject (
                                           { { "id", id },
                                             { "seq", words[2].getIntValue() },
                                             { "data", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) } })));
            }
            else if (verb == "end")
                harness.page (pageMessage ("save-pack-end", ruvo::test::makeObject ({ { "id", id } })));
            else if (verb == "abort")
                harness.page (pageMessage ("save-pack-abort", ruvo::test::makeObject ({ { "id", id } })));
            else if (verb == "choose")
                harness.transfers->dialogReturned (id, packs.getChildFile (words[2]));
            else if (verb == "cancel")
                harness.transfers->dialogReturned (id, {});
            else if (verb == "advance")
                harness.clock += (juce::uint32) words[1].getLargeIntValue();
            else if (verb == "settle")
                harness.settle();
            else if (verb == "finish")
                EXPECT_TRUE (harness.finishHeldSteps());
            else
                ADD_FAILURE() << "unknown step";
        }

        // Everything sent during the steps is taken together, so the expected list checks the
        // order across the whole script but not which step caused which message.
        return harness.takeSent();
    }

private:
    PackHarness& harness;

public:
    // Public so that the test can turn a bare file name into the full path the page is told.
    const juce::File packs;

private:
    std::map<juce::String, juce::int64> offsets;
};

// The spacing copies JUCE's single-line JSON output, since messages are compared as text. A seq of
// -1 acknowledges the begin and 0 onwards the chunks.
juce::String ack (const juce::String& id, int seq)
{
    return "save-pack-ack {\"id\": " + juce::JSON::toString (id) + ", \"seq\": " + juce::String (seq) + "}";
}

// A failed transfer: the path is present but empty, and the error says why.
juce::String done (const juce::String& id, const juce::String& error)
{
    return "save-pack-done {\"id\": " + juce::JSON::toString (id) + ", \"ok\": false, \"path\": \"\", \"error\": \"" +
           error + "\"}";
}

// A dialog the user cancelled is reported as not ok but without any "error" property, which is how
// the page can tell it from a failure.
juce::String cancelled (const juce::String& id)
{
    return "save-pack-done {\"id\": " + juce::JSON::toString (id) + ", \"ok\": false, \"path\": \"\"}";
}

// Real messages start with "save-pack-", so this prefix cannot be mistaken for one when the test
// looks for lines to expand.
const juce::String placedMarker = "placed ";

/** "placed NAME": a successful done with NAME's full path in the packs folder. */
juce::String placed (const juce::String& name) { return placedMarker + name; }

// One row of the table: the steps, the exact messages in order, and optionally the file that must
// result. Rows without a placed file simply omit the last two members.
struct ScriptCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<juce::String> steps;
    std::vector<juce::String> expected;
    /** When set, the packs folder holds this file, with the pattern's first `placedSize` bytes. */
    const char* placedFile = nullptr;
    // Read only when placedFile is set. The file must match in length as well as in content.
    juce::int64 placedSize = 0;
};

// The data is escaped as a JSON string, so a line break or a non-ASCII letter reaches the decoder
// as itself instead of spoiling the message.
juce::String chunkWithData (const juce::String& data)
{
    return R"({"type":"save-pack-chunk","payload":{"id":"abc","seq":0,"data":)" + juce::JSON::toString (data) + "}}";
}

// The payload is pasted in as text, so a case can leave fields out or write a size as 10.9, 1e300
// or "10".
juce::String beginWith (const juce::String& payloadJson)
{
    return R"({"type":"save-pack-begin","payload":)" + payloadJson + "}";
}

// 32 two-byte and 32 four-byte characters make 64 code points, but 192 bytes in UTF-8 and 96 units
// in UTF-16. The id is accepted only if the limit of 64 counts code points.
const juce::String id64 = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 32) +
                          juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"), 32);
// One code point more, which is enough for the id to be refused.
const juce::String id65 = id64 + "x";
// Spaces at both ends, quotes and non-ASCII characters must come back exactly as sent, because the
// page finds its transfer by this id.
const juce::String oddId = juce::CharPointer_UTF8 (" Dr\xc3\xbcms \"1\" \xe2\x99\xaa ");

// The id, the size and a second begin are tried first, then chunk order and Base64, then the
// dialog's answer, aborts and staleness. Sizes from 1 to 4294967296 (2^32) pass; 10.9 is cut to 10
// and the text "10" is read as a number. Undecodable Base64 and bytes beyond the announced size
// end with the same "write failed" message: with 6 of 10 bytes in, a chunk of 5 would make 11 and
// fails, while a chunk of 4 completes the pack.
std::vector<ScriptCase> scriptCases()
{
    // A transfer that has failed or been aborted answers further chunks with "stopped" while its
    // record remains, and with "unknown transfer" afterwards. The record goes in a posted step,
    // hence the "settle", and not before the dialog has returned. FirstChunkMustBeZero therefore
    // still hears "stopped" after its first settle, with the dialog open, while
    // RepeatedChunkIsOutOfOrder, which chose early, hears "unknown transfer". Until the record
    // goes, a begin with the same id is "busy".
    const auto beginAbc = ack ("abc", -1);

    // Staleness is noticed by the next begin, which is why those cases begin "other". The limit is
    // passed at 300001 ms without activity, not at 300000, and a chunk restarts the count: 200000
    // + 200000 ms with a chunk between stays fresh. In the wrap case 300297 ms pass, and unsigned
    // 32-bit subtraction gives that figure even when the counter runs over. A transfer whose
    // dialog is open, or which is already finishing, is exempt however long it takes.
    return {
        { "BeginIsAcknowledged", { "begin abc 10" }, { beginAbc } },
        { "EmptyIdIsBadRequest", { "begin  10" }, { done ("", "bad request") } },
        { "MissingIdIsBadRequest", { beginWith (R"({"size":10})") }, { done ("", "bad request") } },
        { "MissingPayloadIsBadRequest", { R"({"type":"save-pack-begin"})" }, { done ("", "bad request") } },
        { "SlashInIdIsBadRequest", { "begin a/b 10" }, { done ("a/b", "bad request") } },
        { "BackslashInIdIsBadRequest",
          { R"({"type":"save-pack-begin","payload":{"id":"a\\b","size":10}})" },
          { done ("a\\b", "bad request") } },
        { "IdOf64CodePointsIsAccepted", { beginWith (R"({"id":")" + id64 + R"(","size":10})") }, { ack (id64, -1) } },
        { "IdOf65CodePointsIsBadRequest",
          { beginWith (R"({"id":")" + id65 + R"(","size":10})") },
          { done (id65, "bad request") } },
        { "MissingSizeIsBadRequest", { beginWith (R"({"id":"abc"})") }, { done ("abc", "bad request") } },
        { "SizeZeroIsBadRequest", { "begin abc 0" }, { done ("abc", "bad request") } },
        { "NegativeSizeIsBadRequest", { "begin abc -5" }, { done ("abc", "bad request") } },
        { "Size4GiBIsAccepted", { "begin abc 4294967296" }, { beginAbc } },
        { "SizeOver4GiBIsBadRequest", { "begin abc 4294967297" }, { done ("abc", "bad request") } },
        { "HugeFractionalSizeIsBadRequest",
          { beginWith (R"({"id":"abc","size":1e300})") },
          { done ("abc", "bad request") } },
        { "SizeAsDecimalTextIsAccepted",
          { beginWith (R"({"id":"abc","size":"10"})"), "chunk abc 0 10", "end abc", "choose abc D.zip", "finish" },
          { beginAbc, ack ("abc", 0), placed ("D.zip") },
          "D.zip",
          10 },
        { "FractionalSizeIsTruncated",
          { beginWith (R"({"id":"abc","size":10.9})"), "chunk abc 0 10", "end abc", "choose abc D.zip", "finish" },
          { beginAbc, ack ("abc", 0), placed ("D.zip") },
          "D.zip",
          10 },
        { "BusyEchoesTheIdAndLeavesTheTransferGoing",
          { pageMessage ("save-pack-begin", ruvo::test::makeObject ({ { "id", oddId }, { "size", 10 } })),
            pageMessage ("save-pack-begin", ruvo::test::makeObject ({ { "id", oddId }, { "size", 99 } })),
            pageMessage ("save-pack-chunk",
                         ruvo::test::makeObject ({ { "id", oddId }, { "seq", 0 }, { "data", "QUJD" } })) },
          { ack (oddId, -1), done (oddId, "busy"), ack (oddId, 0) } },
        { "SecondBeginIsBusyAndNextChunkIsStillAccepted",
          { "begin abc 10", "begin abc 10", "chunk abc 0 4" },
          { beginAbc, done ("abc", "busy"), ack ("abc", 0) } },
        { "ChunkWithoutTransferIsUnknown", { "chunk xyz 0 4" }, { done ("xyz", "unknown transfer") } },
        { "FirstChunkMustBeZero",
          { "begin abc 10", "chunk abc 1 4", "chunk abc 0 4", "settle", "chunk abc 0 4", "choose abc D.zip", "settle",
            "chunk abc 0 4" },
          { beginAbc, done ("abc", "chunk out of order"), done ("abc", "stopped"), done ("abc", "stopped"),
            done ("abc", "unknown transfer") } },
        { "RepeatedChunkIsOutOfOrder",
          { "begin abc 10", "choose abc D.zip", "chunk abc 0 4", "chunk abc 0 4", "chunk abc 1 4", "settle",
            "chunk abc 1 4" },
          { beginAbc, ack ("abc", 0), done ("abc", "chunk out of order"), done ("abc", "stopped"),
            done ("abc", "unknown transfer") } },
        { "ChunkWithoutSeqIsOutOfOrder",
          { "begin abc 10", R"({"type":"save-pack-chunk","payload":{"id":"abc","data":"QUJD"}})" },
          { beginAbc, done ("abc", "chunk out of order") } },
        { "ChunkAfterEndIsOutOfOrder",
          { "begin abc 4", "chunk abc 0 4", "end abc", "chunk abc 1 4" },
          { beginAbc, ack ("abc", 0), done ("abc", "chunk out of order") } },
        { "EmptyAndMissingDataAreAcknowledged",
          { "begin abc 3", chunkWithData (""), R"({"type":"save-pack-chunk","payload":{"id":"abc","seq":1}})",
            "chunk abc 2 3", "end abc", "choose abc D.zip", "finish" },
          { beginAbc, ack ("abc", 0), ack ("abc", 1), ack ("abc", 2), placed ("D.zip") },
          "D.zip",
          3 },
        { "Base64LengthNotAMultipleOfFourFails",
          { "begin abc 10", chunkWithData ("QUJDRA") },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64WithASpaceFails",
          { "begin abc 10", chunkWithData ("QU JD") },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64WithALineBreakFails",
          { "begin abc 10", chunkWithData ("QUJD\nQUJD") },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64OutsideTheAlphabetFails",
          { "begin abc 10", chunkWithData ("QU-D") },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64NonAsciiFails",
          { "begin abc 10", chunkWithData (juce::CharPointer_UTF8 ("QU\xc3\xa9")) },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64PaddingFirstFails",
          { "begin abc 10", chunkWithData ("=QUJ") },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64PaddingSecondFails",
          { "begin abc 10", chunkWithData ("Q=UJ") },
          { beginAbc, done ("abc", "write failed (disk full?)") } },
        { "Base64PaddingThirdAndFourthAreAccepted",
          { "begin abc 3", chunkWithData ("QQ=="),
            R"({"type":"save-pack-chunk","payload":{"id":"abc","seq":1,"data":"QkM="}})" },
          { beginAbc, ack ("abc", 0), ack ("abc", 1) } },
        { "Base64PaddingMidTextEndsOnlyItsGroup",
          { "begin abc 4", chunkWithData ("QQ==QkNE"), "end abc" },
          { beginAbc, ack ("abc", 0) } },
        { "SixThenFiveBytesOfTenOverflow",
          { "begin abc 10", "chunk abc 0 6", "chunk abc 1 5" },
          { beginAbc, ack ("abc", 0), done ("abc", "write failed (disk full?)") } },
        { "SixThenFourBytesOfTenFinish",
          { "begin abc 10", "chunk abc 0 6", "chunk abc 1 4", "end abc", "choose abc Drums.zip", "finish" },
          { beginAbc, ack ("abc", 0), ack ("abc", 1), placed ("Drums.zip") },
          "Drums.zip",
          10 },
        { "SixBytesOfTenAreIncomplete",
          { "begin abc 10", "chunk abc 0 6", "end abc" },
          { beginAbc, ack ("abc", 0), done ("abc", "incomplete transfer") } },
        { "ChoiceBeforeEnd",
          { "begin abc 10", "choose abc Drums.zip", "chunk abc 0 10", "end abc", "finish" },
          { beginAbc, ack ("abc", 0), placed ("Drums.zip") },
          "Drums.zip",
          10 },
        { "EndBeforeChoice",
          { "begin abc 10", "chunk abc 0 10", "end abc", "advance 9000000", "begin other 1", "choose abc Drums.zip",
            "finish" },
          { beginAbc, ack ("abc", 0), ack ("other", -1), placed ("Drums.zip") },
          "Drums.zip",
          10 },
        { "SecondEndIsIgnored",
          { "begin abc 10", "chunk abc 0 10", "end abc", "end abc", "choose abc Drums.zip", "finish", "end abc" },
          { beginAbc, ack ("abc", 0), placed ("Drums.zip") },
          "Drums.zip",
          10 },
        { "EndAndAbortWithoutTransferSendNothing", { "end xyz", "abort xyz" }, {} },
        { "CancelBeforeEnd",
          { "begin abc 10", "chunk abc 0 4", "cancel abc", "chunk abc 1 6", "end abc", "abort abc", "settle",
            "chunk abc 1 6" },
          { beginAbc, ack ("abc", 0), cancelled ("abc"), done ("abc", "stopped"), done ("abc", "unknown transfer") } },
        { "CancelAfterEnd",
          { "begin abc 10", "chunk abc 0 10", "end abc", "cancel abc", "settle", "begin abc 10" },
          { beginAbc, ack ("abc", 0), cancelled ("abc"), beginAbc } },
        { "PageAbortSendsNothingAndStopsChunks",
          { "begin abc 10", "chunk abc 0 4", "abort abc", "chunk abc 1 4", "abort abc", "settle", "chunk abc 1 4",
            "begin abc 10" },
          { beginAbc, ack ("abc", 0), done ("abc", "stopped"), done ("abc", "stopped"), done ("abc", "busy") } },
        { "AbortWithDialogOpenWaitsForTheDialog",
          { "begin abc 10", "abort abc", "settle", "begin abc 10", "choose abc Drums.zip", "settle", "chunk abc 0 4",
            "begin abc 10" },
          { beginAbc, done ("abc", "busy"), done ("abc", "unknown transfer"), beginAbc } },
        { "AbortAfterChoiceRemovesAtOnce",
          { "begin abc 10", "choose abc Drums.zip", "abort abc", "settle", "begin abc 10" },
          { beginAbc, beginAbc } },
        { "StaleAfter300001Ms",
          { "begin abc 10", "choose abc Drums.zip", "advance 300001", "begin other 1", "chunk abc 0 4" },
          { beginAbc, done ("abc", "stale"), ack ("other", -1), done ("abc", "stopped") } },
        { "NotStaleAt300000Ms",
          { "begin abc 10", "chunk abc 0 4", "choose abc Drums.zip", "advance 300000", "begin other 1",
            "chunk abc 1 6" },
          { beginAbc, ack ("abc", 0), ack ("other", -1), ack ("abc", 1) } },
        { "ChunkKeepsATransferFresh",
          { "begin abc 10", "choose abc Drums.zip", "advance 200000", "chunk abc 0 4", "advance 200000",
            "begin other 1" },
          { beginAbc, ack ("abc", 0), ack ("other", -1) } },
        { "StaleAcrossTheCounterWrap",
          { "advance 4294967000", "begin abc 10", "choose abc Drums.zip", "advance 300297", "begin other 1" },
          { beginAbc, done ("abc", "stale"), ack ("other", -1) } },
        { "OpenDialogNeverGoesStale",
          { "begin abc 10", "chunk abc 0 4", "advance 3000000", "begin other 1", "chunk abc 1 6" },
          { beginAbc, ack ("abc", 0), ack ("other", -1), ack ("abc", 1) } },
        { "FinishingTransferIsShielded",
          { "begin abc 10", "chunk abc 0 10", "end abc", "choose abc Drums.zip", "chunk abc 1 4", "abort abc",
            "advance 400000", "begin other 1", "begin abc 10", "finish", "settle", "begin abc 10" },
          { beginAbc, ack ("abc", 0), done ("abc", "stopped"), ack ("other", -1), done ("abc", "busy"),
            placed ("Drums.zip"), beginAbc },
          "Drums.zip",
          10 },
        { "ChosenNameWithoutZipGetsIt",
          { "begin abc 10", "chunk abc 0 10", "end abc", "choose abc Drums", "finish" },
          { beginAbc, ack ("abc", 0), placed ("Drums.zip") },
          "Drums.zip",
          10 },
        { "ChosenRarBecomesZip",
          { "begin abc 10", "chunk abc 0 10", "end abc", "choose abc Drums.rar", "finish" },
          { beginAbc, ack ("abc", 0), placed ("Drums.zip") },
          "Drums.zip",
          10 },
    };
}

// Holds no state: each case builds its own harness and script, so no transfer, clock or file
// carries over from one row to the next.
class PackTransferScript : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P (PackTransferScript, SendsWhatThePageMustHear)
{
    const auto& testCase = GetParam();
    PackHarness harness;
    Script script (harness);

    // Copied because the parameter is const and the "placed" lines still have to be expanded.
    auto expected = testCase.expected;

    // The packs folder has a different path on each run and is unknown when the table is built, so
    // "placed D.zip" becomes the full success message only here. The id is fixed, so a row that
    // places a pack must use "abc".
    for (auto& line : expected)
        if (line.startsWith (placedMarker))
            line = "save-pack-done {\"id\": \"abc\", \"ok\": true, \"path\": " +
                   juce::JSON::toString (
                       script.packs.getChildFile (line.fromFirstOccurrenceOf (placedMarker, false, false))
                           .getFullPathName()) +
                   "}";

    EXPECT_EQ (script.run (testCase.steps), expected);

    if (testCase.placedFile != nullptr)
    {
        juce::MemoryBlock bytes;
        // The name is the one after correction, so a choice of "Drums" or "Drums.rar" is looked up
        // as "Drums.zip".
        EXPECT_TRUE (script.packs.getChildFile (testCase.placedFile).loadFileAsData (bytes));
        // Comparing with the pattern from offset 0 catches chunks that were lost, repeated or
        // joined in the wrong order.
        EXPECT_EQ (bytes, patternBytes (0, (size_t) testCase.placedSize));
    }

    // Whatever happened, no ".partial" is left beside a destination.
    EXPECT_TRUE (script.packs.findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty());

    // Only transfers still under way keep a temporary file; closing them removes it too.
    harness.settle();
    // An upper bound and not an equality: an aborted transfer that waits for its dialog still has
    // a record but no longer a temporary file.
    const auto open = harness.transfers->size();
    EXPECT_LE ((size_t) harness.temporaryFolder.getNumberOfChildFiles (juce::File::findFiles), open);
    // Destroys the transfers while some scripts still have one open, which is what closing the
    // editor midway amounts to.
    harness.transfers.reset();
    EXPECT_EQ (harness.temporaryFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Uses each row's own name in place of an index, so a failing case can be found and run by name.
INSTANTIATE_TEST_SUITE_P (Scripts, PackTransferScript, ::testing::ValuesIn (scriptCases()),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// Each transfer gets one dialog, and one dialog is open at a time: 500 begins start one, the
// others wait in order and open as the one before returns; a transfer aborted while it waits
// never gets a dialog, and its record goes at once.
TEST (PackTransfers, ManyBeginsOpenOneDialogAtATime)
{
    // The ids run from p0 to p499, and no script here sends chunks: only the order of the dialogs
    // matters.
    PackHarness harness;
    Script script (harness);
    std::vector<juce::String> steps;

    for (int i = 0; i < 500; ++i)
        steps.push_back ("begin p" + juce::String (i) + " 10");

    // Every begin is acknowledged straight away, so the page can start sending chunks for a
    // transfer whose dialog is still queued.
    const auto sent = script.run (steps);
    EXPECT_EQ (sent.size(), 500u);
    EXPECT_EQ (harness.dialogs, (std::vector<juce::String> { "p0" }));

    script.run ({ "abort p1", "settle" });
    // Unlike a transfer whose dialog is open, one that is still queued has no answer to wait for,
    // so its record is gone after one settle.
    EXPECT_EQ (harness.transfers->find ("p1"), nullptr);

    const auto answered = script.run ({ "cancel p0", "settle" });
    // Only the cancelled transfer is reported. The aborted p1 sends nothing, and the queue passes
    // over it to p2.
    EXPECT_EQ (answered, (std::vector<juce::String> { cancelled ("p0") }));
    EXPECT_EQ (harness.dialogs, (std::vector<juce::String> { "p0", "p2" }));

    // An answer for a transfer whose dialog never opened frees no place.
    script.run ({ "cancel p3" });
    // The dialog of p2 is still open. Opening another one for the answer to p3 would put two on
    // the screen at once.
    EXPECT_EQ (harness.dialogs, (std::vector<juce::String> { "p0", "p2" }));

    // p3 is decided, so the next dialog is p4's; every later transfer still gets its turn.
    script.run ({ "choose p2 Two" });
    // No "settle" comes before this check, so the next dialog has to be launched while the
    // previous answer is being handled.
    EXPECT_EQ (harness.dialogs.back(), "p4");

    // Each cancel answers the dialog that is open at that moment and so opens the next one, down
    // to p499.
    for (int i = 4; i < 500; ++i)
        script.run ({ "cancel p" + juce::String (i) });

    // 500 transfers less p1, aborted while it waited, and p3, answered before its turn.
    EXPECT_EQ (harness.dialogs.size(), 498u);
}
} // namespace
