// Many saves and exports at once through the page's entry: every request answered once, no file
// overwritten or lost, one take file per identifier that is always one whole export.
#include "FlowTestSupport.h"

#include <map>
#include <set>

using namespace ruvo::test;

namespace
{
class TakeFlowConcurrency : public TakeFlowTest
{
protected:
    void SetUp() override
    {
        TakeFlowTest::SetUp();

        // Two sources of different lengths, so a take made of both would show.
        for (const auto& [name, seconds] : { std::pair { "short", 0.25 }, { "long", 0.5 } })
        {
            const auto file = writeFloatWav (sources.get().getChildFile (juce::String (name) + ".wav"), 8000,
                                             constantChannels (2, (int) (8000 * seconds), 0.25f));
            urls[name] = serve (file.getFileName(), file);
        }
    }

    /** 32 requests: saves and exports of one file name, and exports of two take identifiers. */
    void sendAll()
    {
        for (int i = 0; i < 32; ++i)
        {
            const auto id = "r" + juce::String (i);
            const auto url = urls[(i / 4) % 2 == 0 ? "short" : "long"];

            if (i % 4 == 0)
                send ("save-audio", makeObject ({ { "id", id }, { "url", url }, { "filename", "Same" } }));
            else if (i % 4 == 1)
                send ("export-audio", makeObject ({ { "id", id }, { "url", url }, { "filename", "Same" } }));
            else
                send ("export-audio",
                      makeObject ({ { "id", id }, { "url", url }, { "take", i % 4 == 2 ? "t-a" : "t-b" } }));
        }
    }

    std::map<juce::String, juce::String> urls;
};

TEST_F (TakeFlowConcurrency, EveryRequestIsAnsweredOnceAndNoFileIsOverwrittenOrMixed)
{
    sendAll();
    ASSERT_TRUE (waitForReplies (32, 60000));
    EXPECT_TRUE (waitForWorkers());
    runMessageLoopUntil ([] { return false; }, 100);
    ASSERT_EQ (replies.size(), 32u);

    std::set<juce::String> ids, libraryPaths;
    std::map<juce::String, juce::MemoryBlock> exportedBytes; // by length in samples

    for (const auto& reply : replies)
    {
        const auto id = reply["payload"]["id"].toString();
        const auto number = id.substring (1).getIntValue();
        EXPECT_TRUE (ids.insert (id).second) << "answered twice: " << id;

        const juce::File file (pathOf (reply));
        ASSERT_TRUE (file.existsAsFile()) << juce::JSON::toString (reply, true);

        if (number % 4 < 2)
        {
            EXPECT_EQ (typeOf (reply), number % 4 == 0 ? "audio-saved" : "audio-exported");
            EXPECT_TRUE (libraryPaths.insert (file.getFullPathName()).second)
                << "two requests got " << file.getFileName();
            EXPECT_EQ (runToolForOutput ({ "soxi", "-s", file.getFullPathName() }).output.trim(),
                       (number / 4) % 2 == 0 ? "2000" : "4000")
                << file.getFileName();

            if (number % 4 == 1)
                exportedBytes[(number / 4) % 2 == 0 ? "2000" : "4000"] = readWhole (file);
        }
        else
        {
            EXPECT_EQ (typeOf (reply), "take-ready");
        }
    }

    EXPECT_EQ (libraryPaths.size(), 16u);

    // Each take file is one whole export, byte for byte what a library export of its source is.
    for (const auto* take : { "t-a.wav", "t-b.wav" })
    {
        const auto file = takesFolder().getChildFile (take);
        const auto samples = runToolForOutput ({ "soxi", "-s", file.getFullPathName() }).output.trim();
        ASSERT_TRUE (samples == "2000" || samples == "4000") << take << ": " << samples;
        EXPECT_TRUE (readWhole (file) == exportedBytes[samples]) << take;
    }

    for (const auto& name : libraryContents())
        EXPECT_FALSE (name.contains (".ruvo-")) << name;
}

TEST_F (TakeFlowConcurrency, ClosingTheEditorMeanwhileSendsNothingAndLosesNothing)
{
    sendAll();
    closeEditorOnly();
    EXPECT_TRUE (waitForWorkers());
    runMessageLoopUntil ([] { return false; }, 200);

    EXPECT_TRUE (replies.empty());
    auto files = libraryContents();
    files.removeString (".takes");
    EXPECT_EQ (files.size(), 16 + 2) << files.joinIntoString (", ");
}
} // namespace
