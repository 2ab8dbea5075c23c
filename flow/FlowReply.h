#pragma once

#include <juce_core/juce_core.h>

/** A flow's answer to the page: the message type and its payload object, whose keys are set in
    the order the page reads them. The editor wraps it in the message envelope. */
struct FlowReply
{
    juce::String type;
    juce::var payload;
};
