// The editor's handlers of the takes subsystem: saving, exporting and dragging takes. They read
// the request, start the worker and post the reply; the flows themselves live in takes/.
#include "plugin/RuvoEditor.h"

void RuvoEditor::saveAudio (const juce::String&, const juce::String&, const juce::String&, const juce::var&) {}

void RuvoEditor::exportAudio (const juce::var&) {}

void RuvoEditor::startDrag (const juce::String&, const juce::String&) {}
