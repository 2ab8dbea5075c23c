#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** "start-drag": which file leaves the app. Only files inside the library folder are dragged; a
    take (a file in ".takes") with a name to show is offered as a named copy in the library
    folder: "<name>.<ext>", else "<name> (2).<ext>" and so on, reusing a copy whose content still
    equals the take. Worker or message thread; reads (and may copy) whole files. */

/** The file to drag, or nothing when no drag may start: an empty or missing path, a folder, a
    file outside the library folder, or a copy that could not be made. A new copy is written
    under a temporary name and placed only if its name is still free, so a concurrent drag or
    save never gets overwritten. */
std::optional<juce::File> fileToDrag (const juce::String& path, const juce::String& name);

/** fileToDrag with the request's "path" and "as" read from its payload. */
std::optional<juce::File> fileToDrag (const juce::var& payload);

/** A "file://" URI for the file's absolute path, every byte outside RFC 3986's unreserved set
    and '/' percent-encoded (UTF-8). Pure. */
juce::String fileUri (const juce::File& file);
