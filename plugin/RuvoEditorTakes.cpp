// The editor's handlers of the takes subsystem: saving, exporting and dragging takes. They read
// the request, start the worker and post the reply; the flows themselves live in takes/.
#include "plugin/RuvoEditor.h"

#include "flow/BackgroundWorkers.h"
#include "flow/PostToEditor.h"
#include "plugin/MessageProtocol.h"
#include "takes/DragCopy.h"
#include "takes/ExportFlow.h"
#include "takes/SaveFlow.h"

namespace
{
void sendReply (RuvoEditor& editor, const FlowReply& reply)
{
    editor.sendToUI (makeMessage (reply.type, reply.payload));
}
} // namespace

void RuvoEditor::saveAudio (const juce::String& id, const juce::String& url, const juce::String& filename,
                            const juce::var& tagFields)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto request = parseSaveRequest (id, url, filename, tagFields);

    if (! request)
        return;

    const auto failedReply = saveReply (request->id, {});

    // Closing the editor does not stop the save; only the reply is dropped.
    const auto started = BackgroundWorkers::launch (
        BackgroundWorkers::Kind::takeSave,
        [request = std::move (*request), editor = juce::Component::SafePointer<RuvoEditor> (this)] (const auto& stop)
        {
            const auto outcome = runSave (request, stop);

            if (! outcome.stopped)
                postToEditor (editor,
                              [reply = saveReply (request.id, outcome)] (RuvoEditor& e) { sendReply (e, reply); });
        });

    // No thread to run it on: the request is answered as failed at once.
    if (! started)
        sendReply (*this, failedReply);
}

void RuvoEditor::exportAudio (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto request = parseExportRequest (payload);

    if (! request)
        return;

    const auto failedReply = exportReply (*request, {});

    const auto started = BackgroundWorkers::launch (
        BackgroundWorkers::Kind::takeExport,
        [request = std::move (*request), editor = juce::Component::SafePointer<RuvoEditor> (this)] (const auto& stop)
        {
            const auto outcome = runExport (request, stop);

            if (! outcome.stopped)
                postToEditor (editor,
                              [reply = exportReply (request, outcome)] (RuvoEditor& e) { sendReply (e, reply); });
        });

    // No thread to run it on: the request is answered as failed at once.
    if (! started)
        sendReply (*this, failedReply);
}

void RuvoEditor::startDrag (const juce::String& path, const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto file = fileToDrag (path, name))
        webView.dragFilesOut ({ fileUri (*file) });
}
