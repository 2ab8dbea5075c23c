/*
 * Packs download progress and outcomes into objects, and pairs each with the reply name it is sent
 * under.
 */
#include "update/UpdateReplies.h"

juce::var updateProgressPayload (juce::int64 received, juce::int64 total)
{
    // The var returned below takes a counted reference to this object, so nothing here deletes it.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("received", received);
    payload->setProperty ("total", total);
    return juce::var (payload);
}

juce::var updateDonePayload (const UpdateOutcome& outcome)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("ok", outcome.ok);
    payload->setProperty ("path", outcome.ok ? outcome.path : juce::String());

    if (outcome.error.isNotEmpty())
        payload->setProperty ("error", outcome.error);

    if (outcome.message.isNotEmpty())
        payload->setProperty ("message", outcome.message);

    return juce::var (payload);
}

UpdateOutcome installerNotStarted (const UpdateOutcome& outcome)
{
    // `ok` stays true beside a non-empty error, so updateDonePayload() sends the path together
    // with the code and message.
    return { true, outcome.path, "open", "Saved to " + outcome.path };
}

FlowReply updateProgressReply (juce::int64 received, juce::int64 total)
{
    return { "update-progress", updateProgressPayload (received, total) };
}

FlowReply updateDoneReply (const UpdateOutcome& outcome) { return { "update-done", updateDonePayload (outcome) }; }
