// The save dialog as the framework runs it on Linux, answered by a zenity stand-in: what it is
// asked, what its answer becomes, and the remembered folder.
#include "PackHarness.h"
#include "ZenityStandIn.h"

#include <gtest/gtest.h>

namespace
{
using ruvo::test::PackHarness;
using ruvo::test::ZenityStandIn;

class PackDialog : public ::testing::Test
{
protected:
    void begin (const juce::String& id, const juce::var& filename)
    {
        harness.page (R"({"type":"save-pack-begin","payload":{"id":")" + id + R"(","size":6,"filename":)" +
                      juce::JSON::toString (filename, true) + "}}");
    }

    void streamAll (const juce::String& id)
    {
        harness.page (R"({"type":"save-pack-chunk","payload":{"id":")" + id + R"(","seq":0,"data":"UGFja3Mh"}})");
        harness.page (R"({"type":"save-pack-end","payload":{"id":")" + id + R"("}})");
    }

    bool waitForDecision (const juce::String& id)
    {
        return ruvo::test::runMessageLoopUntil (
            [&]
            {
                const auto* transfer = harness.transfers->find (id);
                return transfer == nullptr || transfer->destinationDecided;
            });
    }

    juce::String placedMessage (const juce::String& id, const juce::File& file)
    {
        return "save-pack-done {\"id\": \"" + id +
               "\", \"ok\": true, \"path\": " + juce::JSON::toString (file.getFullPathName()) + "}";
    }

    ZenityStandIn zenity;
    PackHarness harness { PackHarness::Dialogs::real };
    const juce::File library = harness.home.folder.getChildFile ("Music/Ruvo");
    const juce::File memory = harness.home.folder.getChildFile (".config/Ruvo/last-pack-folder.txt");
    const juce::File packs = harness.home.folder.getChildFile ("My Packs");
};
} // namespace

TEST_F (PackDialog, ChoiceBeforeTheLastChunkPlacesThePackAndRemembersItsFolder)
{
    packs.createDirectory();
    begin ("a", "  Drums  ");
    ASSERT_TRUE (zenity.waitUntilAsked());

    // First time: the library folder, created for it, is where the dialog starts.
    EXPECT_EQ (zenity.workingFolder(), library);
    EXPECT_EQ (zenity.args(), juce::StringArray ({ "--file-selection", "--confirm-overwrite", "--title=Save sound pack",
                                                   "--save", "--file-filter=*.zip", "--filename=Drums.zip" }));

    zenity.choose (packs.getChildFile ("Drums"));
    ASSERT_TRUE (waitForDecision ("a"));
    EXPECT_EQ (memory.loadFileAsString(), packs.getFullPathName());

    streamAll ("a");
    ASSERT_TRUE (harness.finishHeldSteps());
    EXPECT_EQ (harness.takeSent(),
               (std::vector<juce::String> { "save-pack-ack {\"id\": \"a\", \"seq\": -1}",
                                            "save-pack-ack {\"id\": \"a\", \"seq\": 0}",
                                            placedMessage ("a", packs.getChildFile ("Drums.zip")) }));
    EXPECT_EQ (packs.getChildFile ("Drums.zip").loadFileAsString(), "Packs!");
    EXPECT_FALSE (packs.getChildFile ("Drums.zip.partial").exists());
}

TEST_F (PackDialog, ChoiceAfterTheEndAndTheRememberedFolderNextTime)
{
    packs.createDirectory();
    begin ("a", "Drums");
    ASSERT_TRUE (zenity.waitUntilAsked());
    streamAll ("a");
    zenity.choose (packs.getChildFile ("Drums.rar"));
    ASSERT_TRUE (waitForDecision ("a"));
    ASSERT_TRUE (harness.finishHeldSteps());
    EXPECT_EQ (harness.takeSent().back(), placedMessage ("a", packs.getChildFile ("Drums.zip")));
    EXPECT_EQ (packs.getChildFile ("Drums.zip").loadFileAsString(), "Packs!");

    // The next dialog starts where the last pack went, even with white space around the path.
    memory.replaceWithText (packs.getFullPathName() + "\n  ");
    begin ("b", "a/b:c");
    ASSERT_TRUE (zenity.waitUntilAsked());
    EXPECT_EQ (zenity.workingFolder(), packs);
    EXPECT_TRUE (zenity.args().contains ("--filename=abc.zip"));

    // Cancelling says so without an error and remembers nothing.
    memory.replaceWithText ("/nowhere/at all");
    zenity.cancel();
    ASSERT_TRUE (waitForDecision ("b"));
    EXPECT_EQ (harness.takeSent(),
               (std::vector<juce::String> { "save-pack-ack {\"id\": \"b\", \"seq\": -1}",
                                            "save-pack-done {\"id\": \"b\", \"ok\": false, \"path\": \"\"}" }));
    EXPECT_EQ (memory.loadFileAsString(), "/nowhere/at all");

    // A remembered folder that no longer exists falls back to the library folder.
    begin ("c", "");
    ASSERT_TRUE (zenity.waitUntilAsked());
    EXPECT_EQ (zenity.workingFolder(), library);
    EXPECT_TRUE (zenity.args().contains ("--filename=Ruvo pack.zip"));
    zenity.cancel();
    ASSERT_TRUE (waitForDecision ("c"));
}

TEST_F (PackDialog, SuggestedNames)
{
    // A name is only ever a name in the start folder: "~" there is no home folder (the dialog
    // opened in the app's working directory), control characters leave it, and a field that is
    // no string (an object read "Object 0x...") counts as missing.
    const std::pair<juce::var, const char*> cases[] = {
        { "My Pack", "My Pack.zip" },
        { "Set.ZIP", "Set.ZIP" },
        { "pack.rar", "pack.rar.zip" },
        { "   ", "Ruvo pack.zip" },
        { "a/b:c", "abc.zip" },
        { "~packed", "~packed.zip" },
        { "tab\tand\x7f"
          "\x01",
          "taband.zip" },
        { juce::var (new juce::DynamicObject()), "Ruvo pack.zip" },
        { juce::Array<juce::var> { 1, 2 }, "Ruvo pack.zip" },
    };

    for (const auto& [given, suggested] : cases)
    {
        SCOPED_TRACE (suggested);
        begin ("s", given);
        ASSERT_TRUE (zenity.waitUntilAsked());
        EXPECT_EQ (zenity.workingFolder(), library);
        EXPECT_TRUE (zenity.args().contains (juce::String ("--filename=") + suggested))
            << zenity.args().joinIntoString (" ");
        zenity.cancel();
        ASSERT_TRUE (waitForDecision ("s"));
        harness.settle();
    }
}

TEST_F (PackDialog, ChoosingAnExistingFileReplacesIt)
{
    packs.createDirectory();
    packs.getChildFile ("Drums.zip").replaceWithText ("old pack");
    begin ("a", "Drums");
    ASSERT_TRUE (zenity.waitUntilAsked());
    zenity.choose (packs.getChildFile ("Drums.zip"));
    ASSERT_TRUE (waitForDecision ("a"));
    streamAll ("a");
    ASSERT_TRUE (harness.finishHeldSteps());
    EXPECT_EQ (packs.getChildFile ("Drums.zip").loadFileAsString(), "Packs!");
}

// The dialog asks before replacing the file chosen, not the ".zip" the choice then becomes: a
// pack saved as "Drums" or "Drums.tar" must not silently replace an existing "Drums.zip".
TEST_F (PackDialog, AChoiceGivenTheExtensionNeverReplacesAFileNobodyWasAskedAbout)
{
    const struct
    {
        const char* chosen;
        const char* placed;
    } cases[] = {
        { "Drums", "Drums(2).zip" },
        { "Drums.tar", "Drums(2).zip" },
        { "Fresh", "Fresh.zip" },
    };

    packs.createDirectory();
    int id = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        const auto transfer = "x" + juce::String (++id);
        packs.getChildFile ("Drums.zip").replaceWithText ("old pack");
        packs.getChildFile ("Drums(2).zip").deleteFile();
        begin (transfer, "Drums");
        ASSERT_TRUE (zenity.waitUntilAsked());
        zenity.choose (packs.getChildFile (c.chosen));
        ASSERT_TRUE (waitForDecision (transfer));
        streamAll (transfer);
        ASSERT_TRUE (harness.finishHeldSteps());

        EXPECT_EQ (packs.getChildFile ("Drums.zip").loadFileAsString(), "old pack");
        EXPECT_EQ (packs.getChildFile (c.placed).loadFileAsString(), "Packs!");
        const auto sent = harness.takeSent();
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent.back(), placedMessage (transfer, packs.getChildFile (c.placed)));
    }
}
