#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "packs/PackTransfer.h"

#include <atomic>
#include <map>
#include <memory>

class RuvoProcessor;

/** The plug-in's editor: a web view that fills it, plus the state that the request
    handlers keep between the page's messages.

    Created, used and destroyed on the message thread. Background work never touches its
    members; it posts results back and checks a Component::SafePointer first.
*/
class RuvoEditor : public juce::AudioProcessorEditor
{
public:
    explicit RuvoEditor (RuvoProcessor&);
    ~RuvoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    RuvoProcessor& processorRef;
    bool downloadRunning = false;
    std::shared_ptr<std::atomic<bool>> closingFlag = std::make_shared<std::atomic<bool>> (false);
    std::map<juce::String, std::unique_ptr<PackTransfer>> packTransfers;

    // The web view member, webView, is declared here, last, so that it is destroyed before
    // packTransfers and after the destructor body has cleaned up the transfers.

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoEditor)
};
