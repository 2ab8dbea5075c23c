#pragma once

#include "flow/FlowReply.h"
#include "update/UpdateOutcome.h"

/** The "update-progress" payload: "received", then "total" (the request's size). Pure. */
juce::var updateProgressPayload (juce::int64 received, juce::int64 total);

/** The "update-done" payload: "ok", "path" (empty unless ok), then "error" and "message" each
    only when not empty. Pure. */
juce::var updateDonePayload (const UpdateOutcome& outcome);

/** "update-progress" and "update-done" with the payloads above. Pure. */
FlowReply updateProgressReply (juce::int64 received, juce::int64 total);
FlowReply updateDoneReply (const UpdateOutcome& outcome);

/** A successful download whose installer could not be started: still ok, with the code "open"
    and "Saved to " + the path. Pure. */
UpdateOutcome installerNotStarted (const UpdateOutcome& outcome);
