#pragma once

#include "LocalHttpServer.h"
#include "TakeTestSupport.h"
#include "WritingTestSupport.h"
#include "plugin/EditorHarness.h"

#include "TestSupport.h"
#include "flow/BackgroundWorkers.h"
#include "takes/LibraryFolder.h"
#include "webview/JsonReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace ruvo::test
{
/** A page's view of the takes flows: a real editor under a temporary HOME, a real HTTP server
    on loopback, requests sent through the page's entry and every message and drag the native
    side hands back, collected as they arrive. */
class TakeFlowTest : public TempHomeTest, private ruvo::WebBrowserComponent::ScriptObserver
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isListening());
        harness = std::make_unique<EditorHarness> (juce::AudioProcessor::wrapperType_Standalone);
        ASSERT_NE (harness->getWebView(), nullptr);
        harness->getWebView()->addScriptObserver (this);
    }

    void TearDown() override
    {
        closeEditor();
        // Every worker of this test ends before the home folder goes.
        EXPECT_TRUE (waitForWorkers());
    }

    void closeEditor()
    {
        closeEditorOnly();
        harness.reset();
    }

    /** The editor goes, as when the user closes the plug-in's window; the processor stays. */
    void closeEditorOnly()
    {
        if (harness != nullptr && harness->getWebView() != nullptr)
        {
            harness->getWebView()->removeScriptObserver (this);
            harness->closeEditor();
        }
    }

    static bool waitForWorkers (int timeoutMs = 30000)
    {
        return runMessageLoopUntil ([] { return BackgroundWorkers::running() == 0; }, timeoutMs);
    }

    /** Sends one message as the page does. */
    void send (const juce::String& type, const juce::var& payload)
    {
        harness->send (juce::JSON::toString (makeObject ({ { "type", type }, { "payload", payload } }), true),
                       ++resultId);
    }

    /** Waits for `count` replies in all (at most `timeoutMs`), then lets late extra ones arrive. */
    bool waitForReplies (int count, int timeoutMs = 20000)
    {
        const auto arrived = runMessageLoopUntil ([&] { return (int) replies.size() >= count; }, timeoutMs);
        runMessageLoopUntil ([] { return false; }, 50);
        return arrived;
    }

    /** Sends and waits for exactly one reply; it is returned as the page parses it. */
    juce::var request (const juce::String& type, const juce::var& payload)
    {
        const auto before = replies.size();
        send (type, payload);
        EXPECT_TRUE (waitForReplies ((int) before + 1)) << "no reply to " << type;
        EXPECT_EQ (replies.size(), before + 1);
        return replies.size() > before ? replies[before] : juce::var();
    }

    juce::String serve (const juce::String& name, const juce::File& file)
    {
        server.serveFile ("/" + name, file);
        return server.urlFor ("/" + name);
    }

    juce::String serveBytes (const juce::String& name, const juce::MemoryBlock& bytes, int status = 200)
    {
        LocalHttpServer::Route route;
        route.status = status;
        route.body = bytes;
        server.serve ("/" + name, route);
        return server.urlFor ("/" + name);
    }

    /** Everything in the library folder, recursively, as paths relative to it, sorted. */
    static juce::StringArray libraryContents()
    {
        juce::StringArray names;

        for (const auto& entry :
             juce::RangedDirectoryIterator (libraryFolder(), true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (libraryFolder()));

        names.sort (false);
        return names;
    }

    std::unique_ptr<EditorHarness> harness;
    LocalHttpServer server;
    TempFolder sources;
    std::vector<juce::var> replies;
    std::vector<juce::StringArray> drags;
    int resultId = 0;

private:
    void scriptEvaluated (const juce::String& script) override
    {
        // Parsed as strictly as the page's JSON.parse does it, surrogate pairs joined.
        if (const auto message = pageMessageOf (script))
            replies.push_back (ruvo::readJson (message->toRawUTF8()).value_or (juce::var()));
    }

    void dragRequested (const juce::StringArray& uris) override { drags.push_back (uris); }
};

/** The file size limit of the process, lowered for one scope: writes past it fail as on a full
    disk (SIGXFSZ ignored, so the write returns EFBIG). */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

inline juce::String typeOf (const juce::var& reply) { return reply.getProperty ("type", "").toString(); }
inline juce::String pathOf (const juce::var& reply) { return reply["payload"].getProperty ("path", "").toString(); }
} // namespace ruvo::test
