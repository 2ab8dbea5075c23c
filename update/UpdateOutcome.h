#pragma once

#include <juce_core/juce_core.h>

/** How a download ended, handed from the worker to the message thread. A failure has `ok`
    false and an empty path; a success has empty `error` and `message`. */
struct UpdateOutcome
{
    bool ok = false;
    juce::String path;
    juce::String error;
    juce::String message;

    static UpdateOutcome success (const juce::String& installerPath) { return { true, installerPath, {}, {} }; }
    static UpdateOutcome failure (const juce::String& code, const juce::String& text)
    {
        return { false, {}, code, text };
    }
};
