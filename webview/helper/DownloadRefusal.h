#pragma once

#include <webkit2/webkit2.h>

/** The view never downloads: the native side has its own download flows, and a download the
    engine starts would write into the user's Downloads folder or home folder, over a file of
    the same name, at the word of any page or frame. Every download is cancelled before it has
    a destination, responses that would become downloads (attachments, types the engine cannot
    show) are not loaded, and the context menu offers no download entries.

    GTK thread only.
*/
namespace DownloadRefusal
{
/** Once per context: its downloads are cancelled. */
void install (WebKitWebContext* context);

/** For each view: nothing it is shown becomes a download. */
void install (WebKitWebView* view);
} // namespace DownloadRefusal
