#pragma once

#include "webview/KeyEchoes.h"
#include "webview/NativeIntegration.h"
#include "webview/WebViewDiagnosis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace juce
{
class XEmbedComponent;
}

namespace ruvo
{
class HostKeyboard;
class SharedHelper;

/** A component that shows a web page, with native functions the page can call.

    It has the shape of the part of a newer framework's browser component that the editor
    uses (options with a backend, a user-data folder, native integration and native
    functions; goToURL; evaluateJavascript), so that the editor reads the same on a framework
    that has one and this layer can be swapped out.

    The engine is WebKitGTK in a helper process (ruvo-webview, beside the binary we were
    loaded from), whose window is embedded with XEmbed; every component of the process with
    the same profile folder has its own view in one shared helper (SharedHelper). The view
    opens only once the component is showing on screen, closes when it is hidden or leaves the
    screen (the page is unloaded then), and is opened again, loading the last address, if its
    helper or its web process dies: at most maxEngineRestarts times per component.

    Message thread only.
*/
class WebBrowserComponent : public juce::Component
{
public:
    /** Resolves the page's call of a native function with a value. */
    using NativeFunctionCompletion = std::function<void (juce::var)>;

    /** A function the page can call: its arguments, and the completion to call exactly once. */
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;

    /** What an evaluated script produced: its value, or an error text. */
    struct EvaluationResult
    {
        juce::var result;
        juce::String error;
    };

    using EvaluationCallback = std::function<void (const EvaluationResult&)>;

    class Options
    {
    public:
        enum class Backend
        {
            defaultBackend,
            ie,
            webview2
        };

        /** Options of the WebView2 engine. On Linux the user-data folder holds the profile
            (cookies, local storage) of our own engine too.
        */
        class WinWebView2
        {
        public:
            WinWebView2 withUserDataFolder (const juce::File& folder) const;
            juce::File getUserDataFolder() const { return userDataFolder; }

        private:
            juce::File userDataFolder;
        };

        Options withBackend (Backend) const;
        Options withWinWebView2Options (const WinWebView2&) const;
        Options withNativeIntegrationEnabled (bool enabled = true) const;
        Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;

        Backend getBackend() const { return backend; }
        const WinWebView2& getWinWebView2BackendOptions() const { return webView2; }
        bool getNativeIntegrationsEnabled() const { return nativeIntegrationEnabled; }
        const std::map<juce::Identifier, NativeFunction>& getNativeFunctions() const { return nativeFunctions; }

    private:
        Backend backend = Backend::defaultBackend;
        WinWebView2 webView2;
        bool nativeIntegrationEnabled = false;
        std::map<juce::Identifier, NativeFunction> nativeFunctions;
    };

    explicit WebBrowserComponent (const Options& options);
    ~WebBrowserComponent() override;

    /** Loads an address. */
    void goToURL (const juce::String& url);

    /** Runs a script in the page. The callback, if any, gets the result later on the message
        thread, and is dropped if the component is deleted first.
    */
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

    /** Starts an operating-system drag of these files ("file://" URIs, already encoded) from the
        pointer press the page is handling, as text/uri-list. Nothing happens when no button is
        held in the page by the time the engine gets it, or no engine runs. Message thread only.
    */
    void dragFilesOut (const juce::StringArray& fileUris);

    /** Entry for a message the page posted through window.__JUCE__.postMessage. The engine's
        connection calls it on the message thread; it runs native functions and sends their
        completions back.
    */
    void handleMessageFromPage (const juce::String& jsonText);

    /** Sees every script the native side evaluates, in order; for logging and page-side
        test harnesses.
    */
    struct ScriptObserver
    {
        virtual ~ScriptObserver() = default;
        virtual void scriptEvaluated (const juce::String& script) = 0;
        /** Sees every drag handed to the engine (dragFilesOut). */
        virtual void dragRequested (const juce::StringArray& fileUris) { juce::ignoreUnused (fileUris); }
    };

    void addScriptObserver (ScriptObserver*);
    void removeScriptObserver (ScriptObserver*);

    const Options& getOptions() const { return options; }
    juce::String getLastURL() const { return lastUrl; }

    /** Called when the engine has finished loading a page (also an error page). */
    virtual void pageFinishedLoading (const juce::String& url) { juce::ignoreUnused (url); }

    /** How often a dead engine is started again for one component. */
    static constexpr int maxEngineRestarts = 3;

    /** The engine's process id (the helper shared with the process's other editors), or 0
        while none runs; for diagnostics and tests. */
    int getEngineProcessId() const;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Keys JUCE delivers to the web view (hosts that forward their keys to the plug-in's
        window) go to the page; the page's unhandled keys come back through JUCE's normal
        propagation from here, and on to the host. One the host hands back goes nowhere.
    */
    bool keyPressed (const juce::KeyPress&) override;

    /** Notes whether the page holds the editor's keyboard: from a click or focus into it until the
        focus moves to another part of the editor or the user clicks outside it. The host's window
        taking X's focus (another window was active in between) leaves it with the page.
    */
    void focusOfChildComponentChanged (FocusChangeType) override;

    /** Why no page is showing, or Problem::none while one shows or is on its way. */
    WebViewDiagnosis::Problem getProblem() const { return problem; }

    /** The lines painted in place of the page (empty while there is no problem); for tests. */
    juce::StringArray getPaintedMessage() const;

private:
    class Engine;
    class ScreenWatcher;
    class TopLevelKeys;
    class StartingHelper;

    /** How long a helper started with the component waits for its view, in milliseconds. */
    static constexpr int helperStartGrace = 5000;

    void startHelperEarly();
    void updateEngine();
    void updateScale();
    double currentScale() const;
    void startEngine();
    void stopEngine (const juce::String& reasonForPendingEvaluations);
    void helperEnded (int generation, std::optional<WebViewDiagnosis::Problem> reported, int exitStatus);
    void engineEnded (std::optional<WebViewDiagnosis::Problem> why);
    void handleEngineFrame (int generation, int type, const std::string& body);
    void handlePageEvent (const NativeIntegration::PageEvent&);
    void showProblem (WebViewDiagnosis::Problem);
    bool sendKeyToPage (const juce::KeyPress&);
    void watchTopLevelKeys();

    const Options options;
    const juce::String pageEnvironment;
    juce::String lastUrl;
    juce::ListenerList<ScriptObserver> scriptObservers;

    std::unique_ptr<ScreenWatcher> screenWatcher;
    std::unique_ptr<HostKeyboard> hostKeyboard;
    std::unique_ptr<TopLevelKeys> topLevelKeys;
    KeyEchoes keyEchoes;
    bool pageHasKeyboard = false;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<StartingHelper> startingHelper;
    int engineGeneration = 0;
    int restartsLeft = maxEngineRestarts;
    WebViewDiagnosis::Problem problem = WebViewDiagnosis::Problem::none;
    double engineScale = 1.0; // the scale last handed to the helper
    bool renderingFallbackTried = false;
    bool passingKeyOn = false; // an unhandled key of the page is on its way to the host
    std::uint32_t lastEvaluationId = 0;
    std::map<std::uint32_t, EvaluationCallback> pendingEvaluations;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WebBrowserComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};
} // namespace ruvo
