#pragma once

#include "flow/FlowReply.h"
#include "flow/StopFlag.h"

#include <juce_core/juce_core.h>

#include <optional>

/** "save-audio": a generated clip kept unchanged, fetched and written into the library folder
    as a 24-bit WAV with its tags, or as the fetched bytes when they cannot be decoded. */

struct SaveRequest
{
    juce::String id, url, stem;
    juce::StringPairArray tags;
};

/** The request read from the payload ("id", "url", "filename" and the tag fields "title",
    "comment", "genre", "date"); nothing (no reply is due) when the id is empty or the address
    is not an allowed one. The stem is the file name's, or the id's when the file name is
    empty. Pure; message thread in practice. */
std::optional<SaveRequest> parseSaveRequest (const juce::var& payload);

struct SaveOutcome
{
    juce::String path;    ///< the file written; empty when nothing was
    bool stopped = false; ///< the module is going away: nothing written, nothing to answer
};

/** The worker: fetches, decodes and writes, every output under a temporary name in the library
    folder and moved to a free name only when complete; a raw copy of the bytes when the WAV
    cannot be made. Nothing partial is ever left. Runs on its own worker thread; blocks. */
SaveOutcome runSave (const SaveRequest& request, const StopFlag& stop);

/** "audio-saved" with {id, path}, or "audio-save-failed" with an empty path. Pure. */
FlowReply saveReply (const juce::String& id, const SaveOutcome& outcome);
