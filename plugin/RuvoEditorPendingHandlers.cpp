// Handlers of requests whose subsystems are not built yet. Each accepts its request as the
// dispatcher reads it and does nothing, so the page gets no reply.
#include "plugin/RuvoEditor.h"

void RuvoEditor::sendPluginsStatus() {}

void RuvoEditor::installPlugins() {}

void RuvoEditor::saveAudio (const juce::String&, const juce::String&, const juce::String&, const juce::var&) {}

void RuvoEditor::exportAudio (const juce::var&) {}

void RuvoEditor::startDrag (const juce::String&, const juce::String&) {}

void RuvoEditor::packBegin (const juce::var&) {}

void RuvoEditor::packChunk (const juce::var&) {}

void RuvoEditor::packEnd (const juce::String&) {}

void RuvoEditor::packAbort (const juce::String&, const juce::String&) {}

void RuvoEditor::downloadUpdate (const juce::var&) {}

void RuvoEditor::revealLibrary() {}
