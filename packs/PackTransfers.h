#pragma once

#include "flow/FlowServices.h"
#include "packs/PackTransfer.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

/** The sound-pack transfers of one editor: the map of transfers and every transition of their
    state, from the first "save-pack-begin" to the final "save-pack-done".

    The page streams a pack as numbered chunks of Base64 text, each decoded straight into a
    temporary file and acknowledged; meanwhile the save dialog asks where the pack goes. When
    both are done, a worker copies the pack there. Once that finishing step has started, the
    transfer is shielded: late chunks get "stopped", aborts and the stale sweep leave it alone,
    and the page hears exactly one "save-pack-done" for it.

    What reaches the outside (the flow services, the dialog and the folders) is handed in, so the whole state machine runs in a test without a window.
    Message thread only, except where an Environment member says otherwise.
*/
class PackTransfers
{
public:
    struct Environment
    {
        /** The page, the clock, the message thread (steps posted here do not run once this
            object is gone) and the workers (the finishing step runs as Kind::packFinish). */
        FlowServices services;

        /** Launches the transfer's dialog (asynchronously, with dialogFlags); its completion
            calls dialogReturned with the id, if this object still exists.
        */
        std::function<void (const juce::String& id, juce::FileChooser& chooser)> launchDialog;

        /** Where temporary files go (the framework's temporary folder in the editor). */
        std::function<juce::File()> temporaryFolder;

        /** The library folder: the dialog's fallback start folder. */
        std::function<juce::File()> libraryFolder;

        /** "last-pack-folder.txt". */
        std::function<juce::File()> lastPackFolderFile;
    };

    static constexpr int dialogFlags = juce::FileBrowserComponent::saveMode |
                                       juce::FileBrowserComponent::canSelectFiles |
                                       juce::FileBrowserComponent::warnAboutOverwriting;

    /** Save dialogs open at once per editor. Each transfer gets one dialog; further transfers'
        dialogs wait, in the order they began, until an open one returns (their chunks are
        received meanwhile), so a page beginning hundreds of transfers starts one dialog. */
    static constexpr int maxOpenDialogs = 1;

    /** A transfer is stale when its dialog has returned and nothing happened for longer than this. */
    static constexpr juce::uint32 staleAfterMs = 300000;

    explicit PackTransfers (Environment);

    /** Runs discardAll. */
    ~PackTransfers();

    /** Closes every open stream and deletes every temporary file, sending nothing; the records
        stay until this object goes. A finishing step already running keeps its temporary file
        and deletes it itself, so the pack the user placed still arrives.
    */
    void discardAll();

    /** "save-pack-begin", "save-pack-chunk", "save-pack-end", "save-pack-abort" (the page's
        abort has the reason "aborted"). */
    void packBegin (const juce::var& payload);
    void packChunk (const juce::var& payload);
    void packEnd (const juce::String& id);
    void packAbort (const juce::String& id, const juce::String& reason);

    /** The save dialog of the id's transfer returned; `chosen` is empty when it was cancelled. */
    void dialogReturned (const juce::String& id, const juce::File& chosen);

    /** Builds "save-pack-ack" (id, seq) or any other type (id, ok, path, error if not empty)
        and sends it. */
    void sendPackMessage (const juce::String& type, const juce::String& id, int seq, bool ok, const juce::String& path,
                          const juce::String& error);

    /** The transfer under the id, or nullptr; for tests and the editor's own checks. */
    const PackTransfer* find (const juce::String& id) const;
    size_t size() const { return packTransfers.size(); }

private:
    struct WaitingDialog
    {
        juce::String id;
        juce::uint64 serial = 0;
        juce::String suggestedName;
    };

    void launchWaitingDialogs();
    void destinationChosen (const juce::String& id, const juce::File& chosen);
    void sweepStale (juce::uint32 now);
    void packFinishIfReady (const juce::String& id);
    void finished (const juce::String& id, bool ok, const juce::File& destination);
    void packDrop (const juce::String& id);
    void sendDone (const juce::String& id, bool ok, const juce::String& path, const juce::String& error);
    PackTransfer* findRecord (const juce::String& id);

    Environment env;
    std::map<juce::String, std::unique_ptr<PackTransfer>> packTransfers;
    juce::uint64 nextSerial = 1;
    std::deque<WaitingDialog> waitingDialogs;
    std::set<juce::uint64> openDialogs; // serials of the transfers whose dialog is open

    JUCE_DECLARE_NON_COPYABLE (PackTransfers)
};
