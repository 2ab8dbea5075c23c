#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "flow/FlowServices.h"
#include "packs/PackTransfers.h"
#include "plugin/EditorSizing.h"
#include "update/UpdateOutcome.h"
#include "webview/WebBrowserComponent.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class RuvoProcessor;

namespace RuvoPlugins
{
struct InstallDialogSlot;
}

/** The plug-in's editor: a web view that fills it, plus the state that the request
    handlers keep between the page's messages.

    Created, used and destroyed on the message thread. Background work never touches its
    members; it posts results back and checks a Component::SafePointer first.
*/
class RuvoEditor : public juce::AudioProcessorEditor
{
public:
    explicit RuvoEditor (RuvoProcessor&);
    ~RuvoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Delivers a message's JSON text to the page's window.__onPluginMessage. Message thread only. */
    void sendToUI (const juce::String& messageJson);

    /** One entry of the dispatcher: the message type (matched exactly), whether only the
        standalone app answers it, and its handler, which gets the message's payload. */
    struct Route
    {
        const char* type;
        bool standaloneOnly;
        std::function<void (RuvoEditor&, const juce::var& payload)> handle;
    };

    /** Every type the page may send, in the order the dispatcher tries them. */
    static const std::vector<Route>& routes();

private:
    /** The "sendToPlugin" native function: decodes the page's message and dispatches it;
        the page's call always completes without reply data.
    */
    void handleNativeCall (const juce::Array<juce::var>& args, ruvo::WebBrowserComponent::NativeFunctionCompletion);

    /** Routes one decoded message from the page to its handler through routes(); anything that
        is not an object, or whose type no route has, is ignored. Message thread only.
    */
    void handleMessageFromUI (const juce::var& message);

    bool isStandalone() const;

    // Requests the dispatcher answers itself.
    void sendConnected();
    void openUrl (const juce::String& address);
    void reveal (const juce::String& path);

    // Request handlers of the subsystems, each group in its own RuvoEditor<Subsystem>.cpp. Every
    // handler runs on the message thread; its worker, if any, posts back through postToEditor.

    //==== Installation (RuvoEditorInstall.cpp) ===============================================
    void sendPluginsStatus();
    void installPlugins();

    //==== Takes (RuvoEditorTakes.cpp) ========================================================
    /** "save-audio": starts a save worker and answers "audio-saved" or "audio-save-failed" when
        it ends. Message thread only. */
    void saveAudio (const juce::var& payload);
    /** "export-audio": starts an export worker and answers "take-ready", "audio-exported" or
        "audio-export-failed" when it ends. Message thread only. */
    void exportAudio (const juce::var& payload);
    /** "start-drag": hands the file (or a take's named copy) to the web view, which drags it
        out from the press the page is handling. Message thread only; may copy a whole take. */
    void startDrag (const juce::var& payload);

    //==== Packs (RuvoEditorPacks.cpp; the four pack messages go to packTransfers through
    // packs/PackRoutes) =======================================================================
    void revealLibrary();
    /** What the transfers reach outside: the flow services, the save dialog and the folders.
        Message thread, while the editor is constructed. */
    PackTransfers::Environment packEnvironment();

    //==== Update (RuvoEditorUpdate.cpp) ======================================================
    /** Checks the request and starts the one download of this editor; rejections are answered
        at once with "update-done". */
    void downloadUpdate (const juce::var& payload);
    /** "update-done" with ok false and the given path, error and message (each only when not empty). */
    void sendUpdateDone (const juce::String& path, const juce::String& error, const juce::String& message);
    /** The worker's outcome, posted back: starts the installer (or reveals it when it cannot be
        started) and then sends "update-done" through sendUpdateOutcome. */
    void completeUpdate (const UpdateOutcome& outcome);
    /** Frees the editor for the next download and sends the download's "update-done", in one step. */
    void sendUpdateOutcome (const UpdateOutcome& outcome);

    //==== End of the subsystems' handlers ====================================================

    ruvo::WebBrowserComponent::Options webViewOptions();
    FlowServices makeFlowServices();

    RuvoProcessor& processorRef;

    /** The editor's limits and proportion (see EditorSizing). */
    EditorSizing::Constrainer constrainer { processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone };

    /** Raised first thing in the destructor; workers that must stop with the editor read it. */
    std::shared_ptr<std::atomic<bool>> closingFlag = std::make_shared<std::atomic<bool>> (false);

    /** What every flow reaches outside itself through; its send and post find this editor
        through a safe pointer, so workers may keep copies. Built once, here. */
    FlowServices flowServices { makeFlowServices() };

    //==== Takes state ========================================================================

    //==== Packs state ========================================================================
    PackTransfers packTransfers { packEnvironment() };

    //==== Dispatcher state ===================================================================
    /** The "connected" message's script, once written. */
    juce::String connectedScript;

    //==== Update state =======================================================================
    bool downloadRunning = false;

    //==== Installation state =================================================================
    /** The one install dialog of this editor (made on the first request). */
    std::shared_ptr<RuvoPlugins::InstallDialogSlot> installDialog;

    //==== End of the subsystems' state =======================================================

    // Declared last, so it is destroyed (the page unloaded) after the destructor body has
    // cleaned up the transfers and before the transfer records go.
    ruvo::WebBrowserComponent webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoEditor)
};
