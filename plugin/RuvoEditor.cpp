/*
 * Hosts the page in a web view and carries messages both ways. A call to sendToPlugin enters
 * handleNativeCall, which decodes its first argument and passes it to handleMessageFromUI;
 * messages to the page leave through sendToUI as a script. Flows get the same way out through
 * makeFlowServices, whose functions hold a safe pointer instead of the editor itself.
 */
#include "plugin/RuvoEditor.h"

#include "flow/PostToEditor.h"
#include "plugin/AppDataFolder.h"
#include "plugin/AppUrl.h"
#include "plugin/EditorSizing.h"
#include "plugin/MessageProtocol.h"
#include "plugin/RuvoProcessor.h"
#include "webview/EditorStatusMessage.h"
#include "webview/JsonReader.h"

RuvoEditor::RuvoEditor (RuvoProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      webView (webViewOptions())
{
    JUCE_ASSERT_MESSAGE_THREAD
    addAndMakeVisible (webView);

    setConstrainer (&constrainer);
    setResizable (true, true);

    webView.goToURL (chooseAppUrl());

    // Triggers resized(), which gives the web view its bounds; 1100 x 700 lies within the limits
    // and has exactly the fixed proportion.
    setSize (EditorSizing::initialWidth, EditorSizing::initialHeight);
}

RuvoEditor::~RuvoEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    closingFlag->store (true);

    // Transfers still open leave no temporary files behind, and the page is not told.
    packTransfers.discardAll();
}

void RuvoEditor::paint (juce::Graphics& g) { g.fillAll (ruvo::EditorLook::background); }

void RuvoEditor::resized() { webView.setBounds (getLocalBounds()); }

ruvo::WebBrowserComponent::Options RuvoEditor::webViewOptions()
{
    using Options = ruvo::WebBrowserComponent::Options;

    // By default WebView2 keeps its data beside the host's executable, where a plug-in may not be
    // allowed to write, so a per-user folder is named.
    return Options()
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2().withUserDataFolder (appDataFolder().getChildFile ("WebView")))
        .withNativeIntegrationEnabled()
        .withNativeFunction ("sendToPlugin", [this] (const juce::Array<juce::var>& args, auto completion)
                             { handleNativeCall (args, std::move (completion)); });
}

void RuvoEditor::handleNativeCall (const juce::Array<juce::var>& args,
                                   ruvo::WebBrowserComponent::NativeFunctionCompletion completion)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! args.isEmpty() && args.getReference (0).isString())
    {
        // The page's text is outside input: the bounded reader refuses over-deep, invalid or
        // trailing text (which then reads as void, ignored by the dispatcher) instead of
        // recursing without limit, and reads numbers exactly as the page wrote them.
        const auto text = args.getReference (0).toString();
        const auto message = ruvo::readJson (ruvo::utf8View (text));
        handleMessageFromUI (message.value_or (juce::var()));
    }

    // Reached for ignored input too, so the page's call does not stay pending; answers travel
    // separately through sendToUI.
    completion (juce::var());
}

FlowServices RuvoEditor::makeFlowServices()
{
    // This runs while members are still being initialised, before webView exists, so the lambdas
    // only capture the pointer. It turns null when the editor is deleted, and a late reply is then
    // dropped.
    const juce::Component::SafePointer<RuvoEditor> self (this);
    auto services = desktopFlowServices();

    services.send = [self] (const FlowReply& reply)
    {
        if (auto* editor = self.getComponent())
            editor->sendToUI (makeMessage (reply.type, reply.payload));
    };

    services.post = [self] (std::function<void()> step)
    { postToEditor (self, [step = std::move (step)] (RuvoEditor&) { step(); }); };

    return services;
}

void RuvoEditor::sendToUI (const juce::String& messageJson)
{
    JUCE_ASSERT_MESSAGE_THREAD
    webView.evaluateJavascript (pageMessageScript (messageJson));
}
