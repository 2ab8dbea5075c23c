// The editor's handler of the update download; the request check, the download and the replies
// live in update/.
#include "plugin/RuvoEditor.h"

#include "flow/DesktopLauncher.h"
#include "flow/PostToEditor.h"
#include "plugin/AppUrl.h"
#include "update/UpdateDownload.h"
#include "update/UpdateReplies.h"
#include "update/UpdateRequest.h"

namespace
{
/** The release storage of this build; while the page itself comes from a local development
    server (RUVO_APP_URL), releases on loopback servers too, so that the development page and
    the tests can offer installers of their own without any remote host being reachable. */
ReleaseLocations releaseLocations()
{
    return { { releaseUrlPrefix (RUVO_RELEASE_STORAGE_HOST) }, chooseAppUrl() != defaultAppUrl() };
}
} // namespace

void RuvoEditor::downloadUpdate (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto check = checkUpdateRequest (payload, RUVO_INSTALLER_NAME, releaseLocations());

    if (! check.request.has_value())
        return sendUpdateDone ({}, "bad-request", check.error);

    if (downloadRunning)
        return sendUpdateDone ({}, "busy", "A download is already running");

    downloadRunning = true;
    const juce::Component::SafePointer<RuvoEditor> self (this);

    const auto launched = flowServices.startWorker (
        BackgroundWorkers::Kind::updateDownload,
        [self, services = flowServices, request = *check.request, closing = closingFlag] (const StopFlag& stop)
        {
            const auto progress = [services] (juce::int64 received, juce::int64 total)
            { services.post ([services, reply = updateProgressReply (received, total)] { services.send (reply); }); };

            const auto outcome = downloadUpdateInstaller (request, StopFlag (closing).orWhen (stop), progress);
            postToEditor (self, [outcome] (RuvoEditor& editor) { editor.completeUpdate (outcome); });
        });

    if (! launched)
        completeUpdate (UpdateOutcome::failure ("cancelled", "Stopped"));
}

void RuvoEditor::sendUpdateDone (const juce::String& path, const juce::String& error, const juce::String& message)
{
    flowServices.send (updateDoneReply ({ false, path, error, message }));
}

void RuvoEditor::sendUpdateOutcome (const UpdateOutcome& outcome)
{
    // The download counts as running until the page hears how it ended, so a second request
    // meanwhile is answered "busy" and the installer is opened once.
    downloadRunning = false;
    flowServices.send (updateDoneReply (outcome));
}

void RuvoEditor::completeUpdate (const UpdateOutcome& outcome)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! outcome.ok)
        return sendUpdateOutcome (outcome);

    const juce::File installer (outcome.path);
    const auto notStarted = [installer, outcome] (RuvoEditor& editor)
    {
        editor.flowServices.launch (DesktopAction::revealInFileManager, installer.getFullPathName());
        editor.sendUpdateOutcome (installerNotStarted (outcome));
    };

    // xdg-open is waited for (bounded) on a worker, so that a failure to open the installer is
    // known before the page hears how the download ended.
    const juce::Component::SafePointer<RuvoEditor> self (this);
    const auto launched =
        juce::File::isAbsolutePath (outcome.path) && installer.existsAsFile() &&
        flowServices.startWorker (BackgroundWorkers::Kind::desktop,
                                  [self, installer, outcome, notStarted] (const StopFlag& stop)
                                  {
                                      // The module going away ends the wait, not the opener: the installer still starts.
                                      if (DesktopLauncher::openFileAndConfirm (installer, 10000, stop))
                                          postToEditor (self, [outcome] (RuvoEditor& editor)
                                                        { editor.sendUpdateOutcome (outcome); });
                                      else
                                          postToEditor (self, notStarted);
                                  });

    if (! launched)
        notStarted (*this);
}
