#pragma once

#include "packs/PackFileStream.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** One sound-pack transfer in progress, owned by the map of transfers (PackTransfers).
    Message thread only.
*/
struct PackTransfer
{
    juce::File tempFile;
    /** Open on tempFile while chunks are accepted; created exclusively (see PackFileStream). */
    std::unique_ptr<PackFileStream> stream;
    juce::int64 size = 0;
    int nextSeq = 0;
    bool ended = false;
    bool destinationDecided = false;
    bool aborted = false;
    bool cancelled = false;
    bool finishing = false;
    juce::File destination;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::uint32 lastActivity = 0;
    /** Tells this record from a later one under the same id, for a removal posted meanwhile. */
    juce::uint64 serial = 0;
};
