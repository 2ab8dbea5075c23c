// The editor's dispatcher: which request goes to which handler, and the requests it answers
// itself. Everything here runs on the message thread.
#include "plugin/RuvoEditor.h"

#include "packs/PackRoutes.h"
#include "plugin/DesktopRequests.h"
#include "plugin/MessageProtocol.h"
#include "plugin/RuvoProcessor.h"
#include "takes/AudioUrl.h"

namespace
{
/** "open-url" and "reveal" take their text as the payload itself or as one of its fields. */
juce::String textOrField (const juce::var& payload, const char* key)
{
    return payload.isString() ? payload.toString() : payload.getProperty (key, "").toString();
}
} // namespace

const std::vector<RuvoEditor::Route>& RuvoEditor::routes()
{
    using E = RuvoEditor;
    using P = const juce::var&;

    static const auto table = []
    {
        std::vector<Route> all {
            { "ui-ready", false, [] (E& e, P) { e.sendConnected(); } },
            { "plugins-status", true, [] (E& e, P) { e.sendPluginsStatus(); } },
            { "install-plugins", true, [] (E& e, P) { e.installPlugins(); } },
            { "open-url", false, [] (E& e, P payload) { e.openUrl (textOrField (payload, "url")); } },
            { "save-audio", false, [] (E& e, P payload) { e.saveAudio (payload); } },
            { "export-audio", false, [] (E& e, P payload) { e.exportAudio (payload); } },
            { "start-drag", false, [] (E& e, P payload) { e.startDrag (payload); } },
            { "reveal", false, [] (E& e, P payload) { e.reveal (textOrField (payload, "path")); } },
            { "download-update", false, [] (E& e, P payload) { e.downloadUpdate (payload); } },
            { "reveal-library", false, [] (E& e, P) { e.revealLibrary(); } },
        };

        // The pack messages are the transfers' own table.
        for (const auto& pack : packRoutes())
            all.push_back (
                { pack.type, false, [handle = pack.handle] (E& e, P payload) { handle (e.packTransfers, payload); } });

        return all;
    }();

    return table;
}

void RuvoEditor::handleMessageFromUI (const juce::var& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! message.isObject())
        return;

    // Types are matched exactly: a different case or surrounding spaces match nothing.
    const auto type = message.getProperty ("type", "").toString();
    const auto payload = message.getProperty ("payload", juce::var());

    for (const auto& route : routes())
    {
        if (type == route.type)
        {
            if (! route.standaloneOnly || isStandalone())
                route.handle (*this, payload);

            return;
        }
    }
}

bool RuvoEditor::isStandalone() const
{
    return processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void RuvoEditor::sendConnected()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Answered every time, so a reloaded page learns it all again; the payload is fixed for a
    // build and format, so its script is written once.
    if (connectedScript.isEmpty())
        connectedScript = pageMessageScript (makeMessage ("connected", connectedPayload (processorRef.wrapperType)));

    webView.evaluateJavascript (connectedScript);
}

void RuvoEditor::openUrl (const juce::String& address)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isAllowedAudioUrl (address))
        flowServices.launch (DesktopAction::openUrlInBrowser, address);
}

void RuvoEditor::reveal (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (const auto item = revealableItem (path))
        flowServices.launch (DesktopAction::revealInFileManager, item->getFullPathName());
}
