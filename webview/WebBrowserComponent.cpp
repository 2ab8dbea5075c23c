#include "webview/WebBrowserComponent.h"

#include "webview/NativeIntegration.h"

namespace ruvo
{
using Options = WebBrowserComponent::Options;

Options::WinWebView2 Options::WinWebView2::withUserDataFolder (const juce::File& folder) const
{
    auto copy = *this;
    copy.userDataFolder = folder;
    return copy;
}

Options Options::withBackend (Backend newBackend) const
{
    auto copy = *this;
    copy.backend = newBackend;
    return copy;
}

Options Options::withWinWebView2Options (const WinWebView2& newOptions) const
{
    auto copy = *this;
    copy.webView2 = newOptions;
    return copy;
}

Options Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegrationEnabled = enabled;
    return copy;
}

Options Options::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    copy.nativeFunctions[name] = std::move (function);
    return copy;
}

//==============================================================================
WebBrowserComponent::WebBrowserComponent (const Options& optionsToUse)
    : options (optionsToUse)
{
}

WebBrowserComponent::~WebBrowserComponent() = default;

void WebBrowserComponent::goToURL (const juce::String& url)
{
    lastUrl = url;
    // The engine connection loads it once it exists.
}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    scriptObservers.call ([&] (ScriptObserver& observer) { observer.scriptEvaluated (script); });
    juce::ignoreUnused (callback); // the engine connection evaluates it once it exists
}

void WebBrowserComponent::handleMessageFromPage (const juce::String& jsonText)
{
    if (! options.getNativeIntegrationsEnabled())
        return;

    const auto event = NativeIntegration::parsePageMessage (jsonText);

    if (! event.has_value())
        return;

    const auto invocation = NativeIntegration::parseInvocation (*event);

    if (! invocation.has_value() || invocation->name.isEmpty())
        return;

    const auto& functions = options.getNativeFunctions();
    const auto function = functions.find (juce::Identifier (invocation->name));

    if (function == functions.end())
        return;

    juce::WeakReference<WebBrowserComponent> weakThis (this);
    function->second (invocation->params,
                      [weakThis, resultId = invocation->resultId] (juce::var result)
                      {
                          if (auto* self = weakThis.get())
                              self->evaluateJavascript (NativeIntegration::completionScript (resultId, result));
                      });
}

void WebBrowserComponent::addScriptObserver (ScriptObserver* observer) { scriptObservers.add (observer); }
void WebBrowserComponent::removeScriptObserver (ScriptObserver* observer) { scriptObservers.remove (observer); }
} // namespace ruvo
