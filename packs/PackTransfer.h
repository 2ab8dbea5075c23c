#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** One sound-pack transfer in progress, owned by the editor's map of transfers.
    Message thread only.
*/
struct PackTransfer
{
    juce::File tempFile;
    std::unique_ptr<juce::FileOutputStream> stream;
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
};
