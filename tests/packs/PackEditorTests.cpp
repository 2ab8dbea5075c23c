// The editor's pack handlers: the page's messages through the editor's own entry, its
// dialog and workers, and what closing the editor leaves behind.
#include "ZenityStandIn.h"
#include "flow/BackgroundWorkers.h"
#include "plugin/DesktopStandIns.h"
#include "plugin/EditorHarness.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
using ruvo::test::EditorHarness;

/** TMPDIR pointed at a folder of the test's own, so the editor's temporary files can be counted. */
class TemporaryFolderOfOurOwn
{
public:
    // The member initialisers create the folder and read the old TMPDIR before this body runs, so
    // the later restore puts back the caller's value and not this one.
    TemporaryFolderOfOurOwn()
        : saved (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {}))
    {
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryFolderOfOurOwn()
    {
        // An unset TMPDIR was saved as an empty string, so empty means removing the variable
        // again. Setting it to "" would leave later tests with a variable that exists but names no
        // folder.
        if (saved.isEmpty())
            ::unsetenv ("TMPDIR");
        else
            ::setenv ("TMPDIR", saved.toRawUTF8(), 1);

        // The folder goes with whatever a failed test left in it.
        folder.deleteRecursively();
    }

    // Counts files directly inside the folder and leaves out subfolders.
    int files() const { return folder.getNumberOfChildFiles (juce::File::findFiles); }

    const juce::File folder { ruvo::test::makeUniqueTemporaryFolder ("ruvo-editor-tmp-") };

private:
    juce::String saved;
};

// Scripts that carry no page message are dropped and the order of the rest is kept, so comparing
// the result with a vector checks both which messages were sent and their sequence.
std::vector<juce::String> pageMessages (const juce::StringArray& scripts)
{
    std::vector<juce::String> messages;

    for (const auto& script : scripts)
        if (const auto message = ruvo::test::pageMessageOf (script))
            messages.push_back (*message);

    return messages;
}

// The payload is pasted in as it stands, so it must already be valid JSON.
juce::String message (const juce::String& type, const juce::String& payloadJson)
{
    return R"({"type":")" + type + R"(","payload":)" + payloadJson + "}";
}

// The id is not escaped here, so it must hold no quotes or backslashes; the Base64 alphabet needs
// no escaping.
juce::String chunkMessage (const juce::String& id, int seq, const juce::MemoryBlock& bytes)
{
    return message ("save-pack-chunk", R"({"id":")" + id + R"(","seq":)" + juce::String (seq) + R"(,"data":")" +
                                           juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) + "\"}");
}

class PackEditor : public ::testing::Test
{
protected:
    ruvo::test::TemporaryHome home;
    TemporaryFolderOfOurOwn temporary;
    ruvo::test::ZenityStandIn zenity;
    std::unique_ptr<EditorHarness> editor =
        std::make_unique<EditorHarness> (juce::AudioProcessor::wrapperType_Standalone);
    // Only a path at this point; tests that place a pack create the folder themselves.
    const juce::File packs = home.folder.getChildFile ("Packs");
};
} // namespace

TEST_F (PackEditor, PageMessagesReachTheTransfersAndThePackArrives)
{
    packs.createDirectory();
    // The begin is acknowledged with seq -1, which leaves 0 for the first chunk.
    EXPECT_EQ (pageMessages (editor->send (message ("save-pack-begin", R"({"id":"e","size":6,"filename":"Kit"})"), 1)),
               std::vector<juce::String> { R"({"type": "save-pack-ack", "payload": {"id": "e", "seq": -1}})" });
    // The temporary file exists from the begin on, before any chunk has arrived.
    EXPECT_EQ (temporary.files(), 1);
    ASSERT_TRUE (zenity.waitUntilAsked());
    EXPECT_TRUE (zenity.args().contains ("--filename=Kit.zip"));

    // "UGFja3Mh" is eight Base64 characters, hence 6 bytes ("Packs!"), exactly the size announced
    // by the begin.
    EXPECT_EQ (pageMessages (editor->send (message ("save-pack-chunk", R"({"id":"e","seq":0,"data":"UGFja3Mh"})"), 2)),
               std::vector<juce::String> { R"({"type": "save-pack-ack", "payload": {"id": "e", "seq": 0}})" });
    editor->send (message ("save-pack-end", R"({"id":"e"})"), 3);
    zenity.choose (packs.getChildFile ("Kit.zip"));

    const auto placed = packs.getChildFile ("Kit.zip");
    // Both conditions are awaited because the pack can show up at its destination before its
    // temporary file is gone.
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return placed.existsAsFile() && temporary.files() == 0; }));
    EXPECT_EQ (placed.loadFileAsString(), "Packs!");
    EXPECT_EQ (home.folder.getChildFile (".config/Ruvo/last-pack-folder.txt").loadFileAsString(),
               packs.getFullPathName());
}

// Integers beyond what 64 bits hold are read as the page wrote them, not wrapped round: 2^64 + 6
// is no six-byte pack, and 2^63 + 6 is no number the begin accepts either.
TEST_F (PackEditor, SizesBeyondSixtyFourBitsAreRefusedNotWrapped)
{
    // Cut down to 64 bits, the first, third (-2^64 + 6) and fourth (2^65 + 6) would all turn into
    // 6, a size the begin accepts.
    for (const auto* size :
         { "18446744073709551622", "9223372036854775814", "-18446744073709551610", "36893488147419103238" })
    {
        SCOPED_TRACE (size);
        const auto sent = editor->send (
            message ("save-pack-begin", R"({"id":"big","size":)" + juce::String (size) + R"(,"filename":"Kit"})"), 1);

        // The same id serves every round. Had a refused begin kept a transfer, the next round
        // would not get this answer.
        EXPECT_EQ (pageMessages (sent), std::vector<juce::String> { R"({"type": "save-pack-done", "payload": )"
                                                                    R"({"id": "big", "ok": false, "path": "", )"
                                                                    R"("error": "bad request"}})" });
        EXPECT_EQ (temporary.files(), 0);
    }
}

TEST_F (PackEditor, RevealLibraryCreatesTheFolderAndOpensIt)
{
    ruvo::test::DesktopStandIns desktop;
    desktop.install ("xdg-open");
    const auto library = home.folder.getChildFile ("Music/Ruvo");

    EXPECT_TRUE (pageMessages (editor->send (message ("reveal-library", "{}"), 1)).empty());
    ASSERT_TRUE (desktop.waitForCalls (1));
    EXPECT_TRUE (library.isDirectory());
    EXPECT_EQ (desktop.calls(),
               (std::vector<ruvo::test::DesktopStandIns::Call> { { "xdg-open", { library.getFullPathName() } } }));
}

// Closes the editor with one transfer aborted at 40 of 100 bytes and another complete at 3 of 3
// bytes but with no destination chosen.
TEST_F (PackEditor, ClosingMidTransferLeavesNoTemporaryFile)
{
    editor->send (message ("save-pack-begin", R"({"id":"one","size":100})"), 1);
    editor->send (chunkMessage ("one", 0, juce::MemoryBlock (40, true)), 2);
    editor->send (message ("save-pack-begin", R"({"id":"two","size":3})"), 3);
    editor->send (message ("save-pack-chunk", R"({"id":"two","seq":0,"data":"QUJD"})"), 4);
    editor->send (message ("save-pack-end", R"({"id":"two"})"), 5);
    editor->send (message ("save-pack-abort", R"({"id":"one"})"), 6);
    // The abort has already removed the file of "one"; the file of "two" is still waiting for a
    // choice. Without this check, the zero after closing would prove nothing.
    ASSERT_EQ (temporary.files(), 1);

    editor.reset();
    EXPECT_EQ (temporary.files(), 0);

    // Steps posted before the close find no editor.
    ruvo::test::runMessageLoopUntil ([] { return false; }, 300);
}

TEST_F (PackEditor, ClosingMidFinishingSendsNothingAndTheStepStillCleansUp)
{
    packs.createDirectory();
    // 16 chunks of 4 MiB make 64 MiB, so the copy usually lasts long enough for the loop below to
    // see the partial file.
    constexpr int chunks = 16;
    constexpr size_t chunkSize = 4 << 20;
    editor->send (
        message ("save-pack-begin", R"({"id":"f","size":)" + juce::String (chunks * (juce::int64) chunkSize) + "}"), 1);

    juce::MemoryBlock bytes (chunkSize);
    juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());

    for (int seq = 0; seq < chunks; ++seq)
        editor->send (chunkMessage ("f", seq, bytes), 2 + seq);

    editor->send (message ("save-pack-end", R"({"id":"f"})"), 100);
    ASSERT_TRUE (zenity.waitUntilAsked());
    zenity.choose (packs.getChildFile ("Big.zip"));

    // The editor goes while the finishing step copies (on a fast disk the copy may be over
    // before the loop looks, and then it goes just after).
    const auto partial = packs.getChildFile ("Big.zip.partial");
    const auto placed = packs.getChildFile ("Big.zip");
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return partial.exists() || placed.exists(); }));
    editor.reset();

    // The finishing step outlives the editor, so the files are judged only after the last worker
    // has ended.
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return BackgroundWorkers::running() == 0; }, 20000));
    // The condition is never true, so the loop runs its full time and delivers whatever the worker
    // posted after the editor had gone.
    ruvo::test::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (temporary.files(), 0);
    EXPECT_FALSE (partial.exists());

    // The harness closes the processor with the editor, which stops the module's workers: the
    // copy may be abandoned, but a half-written pack never appears.
    EXPECT_TRUE (! placed.exists() || placed.getSize() == chunks * (juce::int64) chunkSize);
}
