// The editor's handlers of the plug-in installation subsystem (standalone only); the status,
// the installation step and its dialog live in install/.
#include "plugin/RuvoEditor.h"

void RuvoEditor::sendPluginsStatus() {}

void RuvoEditor::installPlugins() {}
