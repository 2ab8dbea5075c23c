#pragma once

#include <string>

/** Whether WebKit's bubblewrap sandbox is used for the web content. Where bubblewrap cannot
    start (a chroot, many containers, systems that refuse unprivileged user namespaces), a
    sandboxed web process dies at once and the view stays blank; there the sandbox is left off
    with one warning line. Everywhere else it stays on.

    RUVO_WEBVIEW_SANDBOX=0 turns it off without a probe; RUVO_WEBVIEW_SANDBOX=1 forces it on, and
    where bubblewrap cannot start then, the choice is marked unusable (no page can show).
    WebKit's own WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS still turns it off too.

    Call once per helper, on the GTK thread before the first web view exists: it waits for one
    short run of bubblewrap.
*/
namespace SandboxProbe
{
struct Choice
{
    bool enabled = true;
    std::string notice; // one line for the output, or empty
    bool usable = true; // false when it was forced on and bubblewrap cannot start
};

Choice choose();

/** The bubblewrap WebKitGTK runs: the one found when WebKit was built, never one on PATH. */
constexpr const char* webKitBubblewrap = "/usr/bin/bwrap";
} // namespace SandboxProbe
