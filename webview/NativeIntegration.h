#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

/** The page-side contract of the web view's native integration, as plain text in and out.

    The page posts messages as the JSON text {"eventId": ..., "payload": ...}. A call of a
    native function is the event "__juce__invoke" with {name, params, resultId}; the native
    side completes it by emitting "__juce__complete" with {promiseId, result}. Every event
    reaches the page through window.__JUCE__.backend.emitByBackend (eventId, jsonText).

    Pure functions: callable on any thread.
*/
namespace ruvo::NativeIntegration
{
/** An event the page posted. */
struct PageEvent
{
    juce::String eventId;
    juce::var payload;
};

/** A native-function call the page asked for. */
struct Invocation
{
    juce::String name;
    juce::Array<juce::var> params;
    juce::var resultId;
};

/** Decodes a message the page posted; nothing when it is not an object with a string eventId. */
std::optional<PageEvent> parsePageMessage (const juce::String& jsonText);

/** The same, straight from the UTF-8 bytes the engine delivered, without an intermediate String. */
std::optional<PageEvent> parsePageMessage (std::string_view utf8);

/** Reads an "__juce__invoke" event; nothing for any other event or a payload without a name. */
std::optional<Invocation> parseInvocation (const PageEvent& event);

/** The script that hands an event to the page's backend object. */
juce::String emitEventScript (const juce::String& eventId, const juce::var& payload);

/** The script that resolves the page's promise for a native-function call. */
juce::String completionScript (const juce::var& resultId, const juce::var& result);

/** The script that must run before any page script: it defines window.__JUCE__ with
    postMessage (which hands text to postMessageExpression, a JavaScript function expression
    of the engine's own bridge), the initialisation data listing the native functions, and
    window.__JUCE__.backend (addEventListener, removeEventListener, emitEvent, emitByBackend),
    so that pages work with or without the page-side library. It defines nothing in a frame whose
    origin differs from the top frame's or is opaque.
*/
juce::String pageEnvironmentScript (const juce::StringArray& nativeFunctionNames, const juce::String& platform,
                                    const juce::String& postMessageExpression);
} // namespace ruvo::NativeIntegration
