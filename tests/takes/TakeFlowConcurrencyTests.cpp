// Many saves and exports at once through the page's entry: every request answered once, no file
// overwritten or lost, one take file per identifier that is always one whole export.
#include "FlowTestSupport.h"

#include <map>
#include <set>

#include <sys/resource.h>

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

/** The process's soft limit on open descriptors, lowered for one scope to what desktops give an
    application (1024). */
class DescriptorLimit
{
public:
    explicit DescriptorLimit (rlim_t count)
    {
        getrlimit (RLIMIT_NOFILE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = std::min (count, previous.rlim_max);
        applied = setrlimit (RLIMIT_NOFILE, &lowered) == 0;
    }

    ~DescriptorLimit() { setrlimit (RLIMIT_NOFILE, &previous); }

    bool applied = false;

private:
    rlimit previous {};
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

// A burst of saves waits for the few save workers instead of starting a thread, a socket and
// files each: under the desktop's usual 1024 descriptors every one of 2000 is saved and
// answered once. The server holds its first answer for seconds, as a slow one does, while the
// requests arrive; then it answers at once.
TEST_F (TakeFlowConcurrency, TwoThousandSavesUnderADesktopDescriptorLimitAreEachSavedOnce)
{
    LocalHttpServer::Route route;
    route.body = readWhole (sources.get().getChildFile ("short.wav"));
    route.pauseMs = 3000;
    server.serve ("/slow.wav", route);

    const DescriptorLimit limit (1024);
    ASSERT_TRUE (limit.applied);
    constexpr int count = 2000;

    for (int i = 0; i < count; ++i)
        send ("save-audio", makeObject ({ { "id", "s" + juce::String (i) },
                                          { "url", server.urlFor ("/slow.wav") },
                                          { "filename", "burst " + juce::String (i) } }));

    runMessageLoopUntil ([] { return false; }, 1500);
    route.pauseMs = 0;
    server.serve ("/slow.wav", route);

    ASSERT_TRUE (waitForReplies (count, 240000)) << replies.size() << " replies";
    EXPECT_TRUE (waitForWorkers());
    runMessageLoopUntil ([] { return false; }, 200);
    ASSERT_EQ (replies.size(), (size_t) count);

    std::set<juce::String> ids;
    std::map<juce::String, int> types;

    for (const auto& reply : replies)
    {
        ++types[typeOf (reply)];
        EXPECT_TRUE (ids.insert (reply["payload"]["id"].toString()).second) << "answered twice";
    }

    EXPECT_EQ (types["audio-saved"], count) << types["audio-save-failed"] << " failed";
    EXPECT_EQ (libraryContents().size(), count);
}

// Saves held by a server that pauses in every body fill the save workers and their queue; an
// export (from another server), a kind of work of its own, is answered before any of them.
TEST_F (TakeFlowConcurrency, SavesFromASlowServerHoldUpNoExport)
{
    LocalHttpServer::Route slow;
    slow.body = readWhole (sources.get().getChildFile ("short.wav"));
    slow.behaviour = LocalHttpServer::Behaviour::pausesInBody;
    slow.pauseMs = 500;
    server.serve ("/slow.wav", slow);

    const auto saves = BackgroundWorkers::workersFor (BackgroundWorkers::Kind::takeSave) + 1;

    for (int i = 0; i < saves; ++i)
        send ("save-audio", makeObject ({ { "id", "s" + juce::String (i) }, { "url", server.urlFor ("/slow.wav") } }));

    LocalHttpServer quick;
    quick.serveFile ("/short.wav", sources.get().getChildFile ("short.wav"));
    send ("export-audio",
          makeObject ({ { "id", "e" }, { "url", quick.urlFor ("/short.wav") }, { "filename", "Quick" } }));

    ASSERT_TRUE (waitForReplies (saves + 1, 120000)) << replies.size() << " replies";
    EXPECT_EQ (replies.front()["payload"]["id"].toString(), "e");
    EXPECT_EQ (typeOf (replies.front()), "audio-exported");
}
} // namespace
