#pragma once

#include <juce_core/juce_core.h>

/** A flow's answer to the page: the message type and its payload object, whose keys are set in
    the order the page reads them. The editor wraps it in the message envelope. */
struct FlowReply
{
    juce::String type;
    juce::var payload;
};

/** The stop flag a worker is handed (raised when the module is about to go away). */
using WorkerStopFlag = std::shared_ptr<const std::atomic<bool>>;

inline bool isStopRequested (const WorkerStopFlag& stop) { return stop != nullptr && stop->load(); }
