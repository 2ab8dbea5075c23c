#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

/** The only way from a page to the native side: the message handler lives in the helper's own
    script world, and a script of that world, run at the start of every frame's document,
    passes on the page environment's messages only in frames of the top frame's origin. A
    frame of another origin (another site, a data: frame, a sandboxed frame) has no handler in
    any world it can reach, whatever it calls.

    GTK thread only.
*/
namespace PageChannel
{
/** Registers the handler in the helper's world and adds that world's gate script. */
void install (WebKitUserContentManager* contentManager);

/** The refusal notice for a message of this many bytes, or an empty text if it may pass.
    Pure: callable on any thread.
*/
std::string refusalFor (std::size_t messageBytes);
} // namespace PageChannel
