// The editor's dispatcher: which request goes to which handler, and the requests it answers
// itself. Everything here runs on the message thread.
#include "plugin/RuvoEditor.h"

#include "flow/DesktopLauncher.h"
#include "flow/PayloadText.h"
#include "plugin/DesktopRequests.h"
#include "plugin/MessageProtocol.h"
#include "plugin/RuvoProcessor.h"
#include "takes/AudioUrl.h"

namespace
{
juce::String textField (const juce::var& payload, const char* key) { return payload.getProperty (key, "").toString(); }

/** "open-url" and "reveal" take their text as the payload itself or as one of its fields. */
juce::String textOrField (const juce::var& payload, const char* key)
{
    return payload.isString() ? payload.toString() : textField (payload, key);
}
} // namespace

void RuvoEditor::handleMessageFromUI (const juce::var& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! message.isObject())
        return;

    // Types are matched exactly: a different case or surrounding spaces match nothing.
    const auto type = message.getProperty ("type", "").toString();
    const auto payload = message.getProperty ("payload", juce::var());

    if (type == "ui-ready")
        sendConnected();
    else if (type == "plugins-status" && isStandalone())
        sendPluginsStatus();
    else if (type == "install-plugins" && isStandalone())
        installPlugins();
    else if (type == "open-url")
        openUrl (textOrField (payload, "url"));
    else if (type == "save-audio")
        saveAudio (textField (payload, "id"), textField (payload, "url"), payloadText (payload, "filename"), payload);
    else if (type == "export-audio")
        exportAudio (payload);
    else if (type == "start-drag")
        startDrag (textField (payload, "path"), payloadText (payload, "as"));
    else if (type == "save-pack-begin")
        packBegin (payload);
    else if (type == "save-pack-chunk")
        packChunk (payload);
    else if (type == "save-pack-end")
        packEnd (textField (payload, "id"));
    else if (type == "save-pack-abort")
        packAbort (textField (payload, "id"), "aborted");
    else if (type == "reveal")
        reveal (textOrField (payload, "path"));
    else if (type == "download-update")
        downloadUpdate (payload);
    else if (type == "reveal-library")
        revealLibrary();
}

bool RuvoEditor::isStandalone() const
{
    return processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void RuvoEditor::sendConnected()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Answered every time, so a reloaded page learns it all again.
    sendToUI (makeMessage ("connected", connectedPayload (processorRef.wrapperType)));
}

void RuvoEditor::openUrl (const juce::String& address)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isAllowedAudioUrl (address))
        DesktopLauncher::openUrlInBrowser (address);
}

void RuvoEditor::reveal (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (const auto item = revealableItem (path))
        DesktopLauncher::revealInFileManager (*item);
}
