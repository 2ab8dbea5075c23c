#include "plugin/RuvoEditor.h"

#include "plugin/AppDataFolder.h"
#include "plugin/AppUrl.h"
#include "plugin/EditorSizing.h"
#include "plugin/MessageProtocol.h"
#include "plugin/RuvoProcessor.h"
#include "webview/JsonReader.h"

RuvoEditor::RuvoEditor (RuvoProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      webView (webViewOptions())
{
    addAndMakeVisible (webView);

    setResizable (true, true);
    setResizeLimits (EditorSizing::minWidth, EditorSizing::minHeight, EditorSizing::maxWidth, EditorSizing::maxHeight);

    if (auto* editorConstrainer = getConstrainer())
        editorConstrainer->setFixedAspectRatio (EditorSizing::aspectRatio);

    webView.goToURL (chooseAppUrl());

    setSize (EditorSizing::initialWidth, EditorSizing::initialHeight);
}

RuvoEditor::~RuvoEditor()
{
    closingFlag->store (true);

    // Transfers still open leave no temporary files behind, and the page is not told.
    packTransfers.discardAll();
}

void RuvoEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff000000)); }

void RuvoEditor::resized() { webView.setBounds (getLocalBounds()); }

ruvo::WebBrowserComponent::Options RuvoEditor::webViewOptions()
{
    using Options = ruvo::WebBrowserComponent::Options;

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
    if (! args.isEmpty() && args.getReference (0).isString())
    {
        // Text that is not JSON decodes to void, which the dispatcher ignores. Our reader, not the
        // framework's: that one wraps integers too long for 64 bits round (2^64 + 6 reads as 6).
        const auto text = args.getReference (0).toString();
        const auto message = ruvo::readJson ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
        handleMessageFromUI (message.value_or (juce::var()));
    }

    completion (juce::var());
}

void RuvoEditor::sendToUI (const juce::String& messageJson)
{
    webView.evaluateJavascript (pageMessageScript (messageJson));
}
