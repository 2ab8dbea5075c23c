#include "plugin/RuvoEditor.h"

#include "plugin/AppUrl.h"
#include "plugin/EditorSizing.h"
#include "plugin/RuvoProcessor.h"

RuvoEditor::RuvoEditor (RuvoProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p)
{
    setResizable (true, true);
    setResizeLimits (EditorSizing::minWidth, EditorSizing::minHeight, EditorSizing::maxWidth, EditorSizing::maxHeight);

    if (auto* editorConstrainer = getConstrainer())
        editorConstrainer->setFixedAspectRatio (EditorSizing::aspectRatio);

    const auto appUrl = chooseAppUrl();
    juce::ignoreUnused (appUrl); // loaded into the web view once it exists

    setSize (EditorSizing::initialWidth, EditorSizing::initialHeight);
}

RuvoEditor::~RuvoEditor()
{
    closingFlag->store (true);

    // Transfers still open leave no temporary files behind, and the page is not told.
    for (auto& [id, transfer] : packTransfers)
    {
        transfer->stream.reset();
        transfer->tempFile.deleteFile();
    }
}

void RuvoEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff000000)); }

void RuvoEditor::resized() {}
