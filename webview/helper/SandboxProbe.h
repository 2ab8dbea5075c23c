#pragma once

#include <string>

/** Whether WebKit's bubblewrap sandbox is used for the web content. Where bubblewrap cannot
    start (a chroot, many containers, systems that refuse unprivileged user namespaces), a
    sandboxed web process dies at once and the view stays blank; there the sandbox is left off
    with one warning line. Everywhere else it stays on.

    RUVO_WEBVIEW_SANDBOX=0 turns it off without a probe; RUVO_WEBVIEW_SANDBOX=1 forces it on, and
    where bubblewrap cannot start then, the choice is marked unusable (no page can show).
    WebKit's own WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS still turns it off too.

    Once per helper: start() sets one short run of bubblewrap going first thing, so that it runs
    while GTK starts, and choose() (on the GTK thread, before the first web view exists) waits
    for its answer.
*/
namespace SandboxProbe
{
struct Choice
{
    bool enabled = true;
    std::string notice; // one line for the output, or empty
    bool usable = true; // false when it was forced on and bubblewrap cannot start
};

/** A run of bubblewrap under way (or none, where the environment decides without one). Its
    process is waited for even when its answer is never asked for.
*/
class Run
{
public:
    Run() = default;
    Run (Run&& other) noexcept;
    Run& operator= (Run&&) = delete;
    ~Run();

    /** Empty if bubblewrap could set up the namespaces and mounts WebKit asks of it, else why
        not; waits for it. Runs it now if start() did not.
    */
    std::string whyItFailed();

private:
    friend Run start();
    void spawn();
    void wait();

    bool spawned = false, waited = false;
    int pid = 0, errorOutput = -1;
    std::string why;
};

/** Sets bubblewrap going where choose() will ask it. */
Run start();

/** The sandbox decision; asks the run only where the environment does not decide. */
Choice choose (Run&);

/** Both, for a caller with nothing to do meanwhile. */
Choice choose();

/** The bubblewrap WebKitGTK runs: the one found when WebKit was built, never one on PATH. */
constexpr const char* webKitBubblewrap = "/usr/bin/bwrap";
} // namespace SandboxProbe
