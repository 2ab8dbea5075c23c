// The editor's handlers of the plug-in installation subsystem (standalone only); the status,
// the installation step and its dialog live in install/.
#include "plugin/RuvoEditor.h"

#include "flow/BackgroundWorkers.h"
#include "flow/DesktopLauncher.h"
#include "flow/PostToEditor.h"
#include "install/InstallWithFeedback.h"
#include "install/PluginStatus.h"
#include "plugin/MessageProtocol.h"

void RuvoEditor::sendPluginsStatus()
{
    sendToUI (makeMessage ("plugins-status", RuvoPlugins::pluginStatusToVar (RuvoPlugins::queryPluginStatus())));
}

void RuvoEditor::installPlugins()
{
    RuvoPlugins::InstallServices services;
    services.startWorker = [] (std::function<void()> job)
    { return BackgroundWorkers::launch ([job = std::move (job)] (const BackgroundWorkers::StopFlag&) { job(); }); };
    services.openInBrowser = [] (const juce::String& address) { DesktopLauncher::openUrlInBrowser (address); };

    if (installDialog == nullptr)
        installDialog = std::make_shared<RuvoPlugins::InstallDialogSlot>();

    services.dialogSlot = installDialog;

    // The dialog shows whatever happens to the editor; only the reply needs it.
    RuvoPlugins::installWithFeedback (
        [editor = juce::Component::SafePointer<RuvoEditor> (this)] (const RuvoPlugins::Result& result)
        {
            postToEditor (editor,
                          [result] (RuvoEditor& target) {
                              target.sendToUI (
                                  makeMessage ("plugins-installed", RuvoPlugins::pluginsInstalledPayload (result)));
                          });
        },
        std::move (services));
}
