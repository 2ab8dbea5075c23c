#pragma once

#include "flow/FlowServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The "install-plugins" flow: the installation step on a worker, then, on the message thread,
    a dialog telling the user the outcome and the outcome handed to the caller, which reports it
    to the page as "plugins-installed" while the dialog is still open.

    On Linux the Debian package puts the plug-in builds in place, so the step installs nothing
    and reports that; the dialog points the user to the download page.
*/
namespace RuvoPlugins
{
struct Result
{
    bool ok = false;
    juce::String error; // why not; empty when ok
};

/** The installation step. Any thread; the flow runs it on a worker of its own. */
Result runInstallationStep();

/** The download page, its "Other ways to install" part: https, the configured host,
    "/download#other". Any thread.
*/
juce::String downloadPageUrl();

/** The "plugins-installed" payload: ok, error, and the status computed afresh. Any thread. */
juce::var pluginsInstalledPayload (const Result& result);

/** "plugins-installed" with that payload. Any thread. */
FlowReply pluginsInstalledReply (const Result& result);

/** An editor's one install dialog. While it is open, a repeated request brings it to the front
    instead of opening another, so a page sending request after request cannot bury the screen
    (and the message thread) under dialogs. Message thread only. */
struct InstallDialogSlot
{
    juce::Component::SafePointer<juce::Component> dialog;
};

/** Starts the installation step on a worker (the services' Kind::desktop; the download page
    opens through their launch) and returns at once. The worker posts the outcome
    to the message thread, which shows the outcome dialog and then, without waiting for the
    user, calls completion (if set). A worker that cannot start is reported as a failed
    installation. Every call gets its own worker and its own reply; with a dialog slot, an
    outcome that arrives while the slot's dialog is open brings that dialog to the front instead
    of opening another (without a slot, every outcome opens a dialog of its own). Message thread
    only.
*/
void installWithFeedback (std::function<void (const Result&)> completion, FlowServices services,
                          std::shared_ptr<InstallDialogSlot> dialogSlot = {});
} // namespace RuvoPlugins
