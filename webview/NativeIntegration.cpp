#include "webview/NativeIntegration.h"

#include "webview/OneLineJson.h"

#include "webview/JsonReader.h"

#include <utility>

namespace ruvo::NativeIntegration
{
namespace
{
juce::String toJsonLiteral (const juce::var& value) { return toOneLineJson (value); }

// The page's event hub, for pages that talk to the native side without the page-side library
// (which keeps an existing one). Listeners are kept per event id; a registration's token is the
// pair [eventId, number].
const char* const backendScript = R"js(window.__JUCE__.backend = (function () {
    var listenersById = new Map();
    var nextNumber = 0;
    return {
        addEventListener: function (eventId, listener) {
            if (!listenersById.has(eventId))
                listenersById.set(eventId, new Map());
            var number = nextNumber++;
            listenersById.get(eventId).set(number, listener);
            return [eventId, number];
        },
        removeEventListener: function (token) {
            var listeners = listenersById.get(token[0]);
            if (listeners)
                listeners.delete(token[1]);
        },
        emitEvent: function (eventId, payload) {
            window.__JUCE__.postMessage(JSON.stringify({ eventId: eventId, payload: payload }));
        },
        emitByBackend: function (eventId, payloadJson) {
            var listeners = listenersById.get(eventId);
            if (!listeners)
                return;
            var payload = JSON.parse(payloadJson);
            Array.from(listeners.values()).forEach(function (listener) { listener(payload); });
        }
    };
})();
)js";

juce::var toJsonArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> values;

    for (const auto& text : texts)
        values.add (text);

    return values;
}
} // namespace

std::optional<PageEvent> parsePageMessage (const juce::String& jsonText)
{
    return parsePageMessage (utf8View (jsonText));
}

std::optional<PageEvent> parsePageMessage (std::string_view utf8)
{
    // Page messages may be megabytes long: our reader copies long strings in runs.
    const auto parsed = readJson (utf8);

    if (! parsed.has_value() || ! parsed->isObject())
        return {};

    const auto& message = *parsed;

    const auto eventId = message.getProperty ("eventId", {});

    if (! eventId.isString())
        return {};

    return PageEvent { eventId.toString(), message.getProperty ("payload", {}) };
}

std::optional<Invocation> parseInvocation (const PageEvent& event)
{
    if (event.eventId != "__juce__invoke" || ! event.payload.isObject())
        return {};

    const auto name = event.payload.getProperty ("name", {});

    if (! name.isString())
        return {};

    Invocation invocation { name.toString(), {}, event.payload.getProperty ("resultId", {}) };

    if (const auto* params = event.payload.getProperty ("params", {}).getArray())
        invocation.params = *params;

    return invocation;
}

juce::String emitEventScript (const juce::String& eventId, const juce::var& payload)
{
    // The backend parses the payload itself, so it travels as a JSON string literal.
    return "window.__JUCE__.backend.emitByBackend(" + toJsonLiteral (eventId) + ", " +
           toJsonLiteral (toJsonLiteral (payload)) + ");";
}

namespace
{
juce::String writtenCompletionScript (const juce::var& resultId, const juce::var& result)
{
    auto* completion = new juce::DynamicObject();
    completion->setProperty ("promiseId", resultId);
    completion->setProperty ("result", result);
    return emitEventScript ("__juce__complete", juce::var (completion));
}

/** The script of an empty completion around its id: a sample id's, cut where its digits are. */
std::pair<juce::String, juce::String> emptyCompletionAroundId()
{
    const juce::String sampleId ("1234567");
    const auto script = writtenCompletionScript (sampleId.getIntValue(), {});
    const auto at = script.indexOf (sampleId);
    return { script.substring (0, at), script.substring (at + sampleId.length()) };
}
} // namespace

juce::String completionScript (const juce::var& resultId, const juce::var& result)
{
    // Nearly every call completes with nothing, under an integer id: the writer writes an
    // integer as its decimal digits, so that script is known but for them.
    if (result.isVoid() && (resultId.isInt() || resultId.isInt64()))
    {
        static const auto around = emptyCompletionAroundId();
        return around.first + juce::String ((juce::int64) resultId) + around.second;
    }

    return writtenCompletionScript (resultId, result);
}

juce::String pageEnvironmentScript (const juce::StringArray& nativeFunctionNames, const juce::String& platform,
                                    const juce::String& postMessageExpression)
{
    auto* data = new juce::DynamicObject();
    data->setProperty ("__juce__platform", toJsonArray ({ platform }));
    data->setProperty ("__juce__functions", toJsonArray (nativeFunctionNames));

    for (const auto* key :
         { "__juce__registeredGlobalEventIds", "__juce__sliders", "__juce__toggles", "__juce__comboBoxes" })
        data->setProperty (key, juce::Array<juce::var>());

    // Frames of another origin than the top frame (other sites, data: and sandboxed frames, whose
    // origin is opaque) get nothing; reading top.origin across origins throws.
    return "if ((function () { try { return self.origin !== \"null\" && self.origin === top.origin; }\n"
           "                   catch (error) { return false; } }) ()) {\n"
           "window.__JUCE__ = { postMessage: " +
           postMessageExpression + ", initialisationData: " + toJsonLiteral (juce::var (data)) + " };\n" +
           backendScript + "}\n";
}
} // namespace ruvo::NativeIntegration
