// The editor's handlers of the plug-in installation subsystem (standalone only); the status,
// the installation step and its dialog live in install/.
#include "plugin/RuvoEditor.h"

#include "install/InstallWithFeedback.h"
#include "install/PluginStatus.h"
#include "plugin/MessageProtocol.h"

void RuvoEditor::sendPluginsStatus()
{
    sendToUI (makeMessage ("plugins-status", RuvoPlugins::pluginStatusToVar (RuvoPlugins::queryPluginStatus())));
}

void RuvoEditor::installPlugins()
{
    if (installDialog == nullptr)
        installDialog = std::make_shared<RuvoPlugins::InstallDialogSlot>();

    // The dialog shows whatever happens to the editor; only the reply needs it.
    RuvoPlugins::installWithFeedback ([services = flowServices] (const RuvoPlugins::Result& result)
                                      { services.send (RuvoPlugins::pluginsInstalledReply (result)); },
                                      flowServices, installDialog);
}
