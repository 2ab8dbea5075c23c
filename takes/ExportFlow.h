#pragma once

#include "flow/FlowReply.h"
#include "flow/StopFlag.h"
#include "takes/TakeEdits.h"

#include <juce_core/juce_core.h>

#include <optional>

/** "export-audio": a take, or a mix of takes, rendered with the user's edits and written as WAV
    or FLAC, either as the take's own file in the takes folder or as a new file in the library. */

struct ExportRequest
{
    juce::String id, url, path, stem;
    TakeEdits edits;
    juce::StringArray mix; ///< allowed addresses only, in the page's order
    juce::StringPairArray tags;
    bool flac = false;
    int bitDepth = 24;
    juce::String take; ///< filtered; empty means a new file in the library folder
};

/** Every field with its default and limit; nothing (no reply is due) when the id is empty.
    Pure; message thread in practice. */
std::optional<ExportRequest> parseExportRequest (const juce::var& payload);

struct ExportOutcome
{
    juce::String path;    ///< the file written; empty when nothing was
    bool stopped = false; ///< the module is going away: nothing written, nothing to answer
};

/** The worker: loads, renders and writes under a temporary name beside the destination, then
    moves the complete file into place: over the take's old file (exports of one take run one
    after another), or under a free name in the library folder. A failure leaves the old take
    as it was and nothing partial anywhere. Runs on its own worker thread; blocks. */
ExportOutcome runExport (const ExportRequest& request, const StopFlag& stop);

/** "take-ready" (a take was written), "audio-exported" (a library file was) or
    "audio-export-failed", with {id, take, path}. Pure. */
FlowReply exportReply (const ExportRequest& request, const ExportOutcome& outcome);
