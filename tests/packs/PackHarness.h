#pragma once

#include "TestSupport.h"
#include "flow/BackgroundWorkers.h"
#include "packs/PackTransfers.h"
#include "support/TemporaryHome.h"
#include "support/UniqueTemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <memory>
#include <vector>

namespace ruvo::test
{
/** A PackTransfers driven as the editor drives it, with everything it reaches outside in view:
    a clock the test sets, the messages it sends, the dialogs it launches (answered by the test,
    or by the real save dialog), and finishing steps held until the test lets them run.
    Message thread only.
*/
class PackHarness
{
public:
    enum class Dialogs
    {
        answeredByTest, // the test calls choose / cancel
        real            // FileChooser::launchAsync, as in the editor
    };

    explicit PackHarness (Dialogs dialogMode = Dialogs::answeredByTest, juce::File temporaryFolderToUse = {})
        : mode (dialogMode),
          temporaryFolder (temporaryFolderToUse == juce::File() ? ownTemporaryFolder : temporaryFolderToUse)
    {
        ownTemporaryFolder.createDirectory();
        transfers = std::make_unique<PackTransfers> (environment());
    }

    ~PackHarness()
    {
        finishHeldSteps();
        transfers.reset();
        *alive = false;
        ownTemporaryFolder.deleteRecursively();
    }

    /** The page's message, as JSON text, through the editor's decoding and dispatch. */
    void page (const juce::String& messageJson)
    {
        const auto message = juce::JSON::parse (messageJson);
        const auto type = message.getProperty ("type", "").toString();
        const auto payload = message.getProperty ("payload", juce::var());
        const auto id = payload.getProperty ("id", "").toString();

        if (type == "save-pack-begin")
            transfers->packBegin (payload);
        else if (type == "save-pack-chunk")
            transfers->packChunk (payload);
        else if (type == "save-pack-end")
            transfers->packEnd (id);
        else if (type == "save-pack-abort")
            transfers->packAbort (id, "aborted");
    }

    /** The messages sent since the last call, each as "type payloadJson". */
    std::vector<juce::String> takeSent()
    {
        auto result = std::move (sent);
        sent.clear();
        return result;
    }

    /** Runs the steps posted to the message thread so far. */
    void settle()
    {
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    /** Lets the held finishing steps run on their workers and waits for their outcomes. */
    bool finishHeldSteps (int timeoutMs = 20000)
    {
        while (! held.empty())
        {
            auto job = std::move (held.front());
            held.pop_front();

            if (! BackgroundWorkers::launch (std::move (job)))
                return false;
        }

        const auto done = runMessageLoopUntil ([this] { return *running == 0; }, timeoutMs);
        settle();
        return done;
    }

    /** Finishing steps run at once instead of waiting for finishHeldSteps. */
    bool holdFinishing = true;

    juce::uint32 clock = 1000;
    std::vector<juce::String> dialogs;
    std::unique_ptr<PackTransfers> transfers;
    TemporaryHome home;
    const Dialogs mode;

private:
    PackTransfers::Environment environment()
    {
        PackTransfers::Environment env;
        env.now = [this] { return clock; };
        env.send = [this] (const juce::String& type, const juce::var& payload)
        { sent.push_back (type + " " + juce::JSON::toString (payload, true)); };

        env.launchDialog = [this] (const juce::String& id, juce::FileChooser& chooser)
        {
            dialogs.push_back (id);

            if (mode == Dialogs::real)
                chooser.launchAsync (PackTransfers::dialogFlags,
                                     [this, flag = alive, id] (const juce::FileChooser& done)
                                     {
                                         if (*flag)
                                             transfers->dialogReturned (id, done.getResult());
                                     });
        };

        env.post = [flag = alive] (std::function<void()> step)
        {
            juce::MessageManager::callAsync (
                [flag, step = std::move (step)]
                {
                    if (*flag)
                        step();
                });
        };

        env.runInBackground = [this] (auto work, auto done)
        {
            ++*running;
            auto job = [work = std::move (work), done = std::move (done), flag = alive,
                        count = running] (const BackgroundWorkers::StopFlag& stop)
            {
                const auto ok = work (stop);
                juce::MessageManager::callAsync (
                    [done, ok, flag, count]
                    {
                        --*count;

                        if (*flag)
                            done (ok);
                    });
            };

            if (holdFinishing)
                held.push_back (std::move (job));
            else
                return BackgroundWorkers::launch (std::move (job));

            return true;
        };

        env.temporaryFolder = [this] { return temporaryFolder; };
        env.libraryFolder = [this] { return home.folder.getChildFile ("Music/Ruvo"); };
        env.lastPackFolderFile = [this] { return home.folder.getChildFile (".config/Ruvo/last-pack-folder.txt"); };
        return env;
    }

    juce::File ownTemporaryFolder { makeUniqueTemporaryFolder ("ruvo-packs-tmp-") };

public:
    const juce::File temporaryFolder;

private:
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::shared_ptr<int> running = std::make_shared<int> (0);
    std::deque<std::function<void (const BackgroundWorkers::StopFlag&)>> held;
    std::vector<juce::String> sent;
};
} // namespace ruvo::test
