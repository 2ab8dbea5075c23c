// The editor's handlers of the takes subsystem: saving, exporting and dragging takes. They read
// the request and run it through the flow services; the flows themselves live in takes/.
#include "plugin/RuvoEditor.h"

#include "takes/DragCopy.h"
#include "takes/ExportFlow.h"
#include "takes/SaveFlow.h"

void RuvoEditor::saveAudio (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Closing the editor does not stop the save; only the reply is dropped.
    if (auto request = parseSaveRequest (payload))
        runFlow (
            flowServices, BackgroundWorkers::Kind::takeSave,
            [request = *request] (const StopFlag& stop) -> std::optional<FlowReply>
            {
                const auto outcome = runSave (request, stop);
                return outcome.stopped ? std::nullopt : std::optional (saveReply (request.id, outcome));
            },
            saveReply (request->id, {}));
}

void RuvoEditor::exportAudio (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto request = parseExportRequest (payload))
        runFlow (
            flowServices, BackgroundWorkers::Kind::takeExport,
            [request = *request] (const StopFlag& stop) -> std::optional<FlowReply>
            {
                const auto outcome = runExport (request, stop);
                return outcome.stopped ? std::nullopt : std::optional (exportReply (request, outcome));
            },
            exportReply (*request, {}));
}

void RuvoEditor::startDrag (const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto file = fileToDrag (payload))
        webView.dragFilesOut ({ fileUri (*file) });
}
