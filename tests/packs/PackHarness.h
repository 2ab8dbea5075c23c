#pragma once

#include "TestSupport.h"
#include "flow/BackgroundWorkers.h"
#include "flow/FakeFlowServices.h"
#include "packs/PackRoutes.h"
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
        holdFinishing = true;
        transfers = std::make_unique<PackTransfers> (environment());
    }

    ~PackHarness()
    {
        finishHeldSteps();
        transfers.reset();
        *alive = false;
        ownTemporaryFolder.deleteRecursively();
    }

    /** The page's message, as JSON text, through the editor's decoding and the pack routes. */
    void page (const juce::String& messageJson)
    {
        const auto message = juce::JSON::parse (messageJson);
        routePackMessage (*transfers, message.getProperty ("type", "").toString(),
                          message.getProperty ("payload", juce::var()));
    }

    /** The messages sent since the last call, each as "type payloadJson". */
    std::vector<juce::String> takeSent()
    {
        std::vector<juce::String> result;

        for (const auto& reply : fake.sent)
            result.push_back (reply.type + " " + juce::JSON::toString (reply.payload, true));

        fake.sent.clear();
        return result;
    }

    /** Runs the steps posted to the message thread so far. */
    void settle() { runPostedMessages(); }

    /** Lets the held finishing steps run on their workers and waits for their outcomes. */
    bool finishHeldSteps (int timeoutMs = 20000)
    {
        if (! fake.releaseHeldWorkers())
            return false;

        const auto done = runMessageLoopUntil ([this] { return *running == 0; }, timeoutMs);
        settle();
        return done;
    }

    /** The test's stand-ins for the page, the clock, the message thread and the workers. */
    FakeFlowServices fake;

    /** Finishing steps run at once instead of waiting for finishHeldSteps. */
    bool& holdFinishing = fake.holdWorkers;

    juce::uint32& clock = fake.clock;
    std::vector<juce::String> dialogs;
    std::unique_ptr<PackTransfers> transfers;
    TemporaryHome home;
    const Dialogs mode;

private:
    PackTransfers::Environment environment()
    {
        PackTransfers::Environment env;
        env.services = fake.services();

        // Counted until the outcome the step posts has run, so finishHeldSteps can wait for it.
        env.services.startWorker = [start = env.services.startWorker, count = running] (auto kind, auto job)
        {
            ++*count;
            const auto started = start (kind,
                                        [job = std::move (job), count] (const StopFlag& stop)
                                        {
                                            job (stop);
                                            juce::MessageManager::callAsync ([count] { --*count; });
                                        });

            if (! started)
                --*count;

            return started;
        };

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
};
} // namespace ruvo::test
