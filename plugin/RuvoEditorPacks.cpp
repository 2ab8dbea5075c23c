// The editor's handlers of the sound-pack subsystem; they forward to the transfer state machine
// in packs/.
#include "plugin/RuvoEditor.h"

void RuvoEditor::packBegin (const juce::var&) {}

void RuvoEditor::packChunk (const juce::var&) {}

void RuvoEditor::packEnd (const juce::String&) {}

void RuvoEditor::packAbort (const juce::String&, const juce::String&) {}

void RuvoEditor::revealLibrary() {}
