// The editor's handler of the update download; the request check, the download and the replies
// live in update/.
#include "plugin/RuvoEditor.h"

void RuvoEditor::downloadUpdate (const juce::var&) {}
