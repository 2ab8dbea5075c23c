/*
 * Runs the installation step off the message thread and brings its Result back there. The worker's
 * lambda posts the Result through callAsync; reportOutcome then shows or raises a dialog and calls
 * completion. A worker that does not start goes the same way, so completion runs later and never
 * inside the installWithFeedback call itself. Requests that share a slot use it on the message
 * thread, which is why it needs no lock.
 */
#include "install/InstallWithFeedback.h"

#include "install/PluginStatus.h"
#include "install/RuvoDialog.h"

#include <juce_events/juce_events.h>

namespace RuvoPlugins
{
Result runInstallationStep() { return { false, "Plugins are installed by the Ruvo installer on this system." }; }

juce::String downloadPageUrl() { return juce::String ("https://") + RUVO_DOWNLOAD_PAGE_HOST + "/download#other"; }

juce::var pluginsInstalledPayload (const Result& result)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", result.ok);
    // Text left in a successful result is dropped, so the page never gets ok together with an
    // error.
    object->setProperty ("error", result.ok ? juce::String() : result.error);
    object->setProperty ("status", pluginStatusToVar (queryPluginStatus()));
    return juce::var (object);
}

FlowReply pluginsInstalledReply (const Result& result)
{
    return { "plugins-installed", pluginsInstalledPayload (result) };
}

namespace
{
RuvoDialog* showOutcomeDialog (const Result& result, const FlowServices& services)
{
    if (result.ok)
        return showDialog ("The plugin was installed", {}, { "Close" }, {});

    return showDialog ("The plugin wasn't installed",
                       result.error +
                           "\n\nYou can also install it from the download page, under Other ways to install.",
                       { "Open download page", "Close" },
                       [launch = services.launch] (int choice)
                       {
                           // Close gives 1 and a dismissal -1, so neither opens the page.
                           if (choice == 0 && launch)
                               launch (DesktopAction::openUrlInBrowser, downloadPageUrl());
                       });
}

/** The message thread's half: the outcome dialog, then the caller's completion. */
void reportOutcome (const Result& result, const std::function<void (const Result&)>& completion,
                    const FlowServices& services, InstallDialogSlot* dialogSlot)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* open = dialogSlot != nullptr ? dialogSlot->dialog.getComponent() : nullptr;

    // A dismissed dialog can exist for a moment before it is deleted, so a live pointer alone does
    // not mean that the user still sees it.
    if (open != nullptr && open->isCurrentlyModal())
    {
        open->toFront (true);
    }
    else
    {
        auto* shown = showOutcomeDialog (result, services);

        if (dialogSlot != nullptr)
            dialogSlot->dialog = shown;
    }

    // The page learns the outcome now, not when the user closes the dialog.
    if (completion)
        completion (result);
}
} // namespace

void installWithFeedback (std::function<void (const Result&)> completion, FlowServices services,
                          std::shared_ptr<InstallDialogSlot> dialogSlot)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto post = [completion, services, dialogSlot] (const Result& result)
    {
        // The captured copies keep the slot alive until this message runs, even if the requester
        // has dropped it.
        juce::MessageManager::callAsync ([result, completion, services, dialogSlot]
                                         { reportOutcome (result, completion, services, dialogSlot.get()); });
    };

    // An empty startWorker short-circuits to false and counts as not started.
    const auto started =
        services.startWorker && services.startWorker (BackgroundWorkers::Kind::desktop,
                                                      [post] (const StopFlag&) { post (runInstallationStep()); });

    // The page waits for an answer, so a step that never ran is reported as failed.
    if (! started)
        post ({ false, "The installation could not be started." });
}
} // namespace RuvoPlugins
