#pragma once

namespace ruvo::ForeignWindowErrors
{
/** X errors about the windows of our helper processes are ignored while watched.

    A helper that dies takes its window with it, and the framework's embedding keeps talking to
    that window until it is told otherwise. In the standalone app the framework ignores X
    errors, but inside a host the host's handler gets them, and Xlib's or GDK's default one ends
    the host. While at least one window is watched, a handler of ours sits in front of the
    previous one and passes on every error about any other resource.

    Message thread only.
*/
void watch (unsigned long windowId);
void forget (unsigned long windowId);
} // namespace ruvo::ForeignWindowErrors
