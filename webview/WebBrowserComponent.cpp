#include "webview/WebBrowserComponent.h"

#include "webview/EditorStatusMessage.h"
#include "webview/ForeignWindowErrors.h"
#include "webview/HelperLocation.h"
#include "webview/HostKeyboard.h"
#include "webview/JsonReader.h"
#include "webview/KeyForwarding.h"
#include "webview/NativeIntegration.h"
#include "webview/ScaleSource.h"
#include "webview/SharedHelper.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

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
namespace
{
namespace Protocol = HelperProtocol;

juce::String pageEnvironmentFor (const Options& options)
{
    if (! options.getNativeIntegrationsEnabled())
        return {};

    juce::StringArray names;

    for (const auto& [name, function] : options.getNativeFunctions())
        names.add (name.toString());

    return NativeIntegration::pageEnvironmentScript (names, "linux",
                                                     juce::String (Protocol::pagePostMessageExpression()));
}

juce::File profileFolderFor (const Options& options)
{
    const auto folder = options.getWinWebView2BackendOptions().getUserDataFolder();
    // Never a shared temporary folder: the profile holds the page's cookies and storage.
    return folder != juce::File() ? folder
                                  : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                        .getChildFile ("ruvo-webview");
}

std::string toUtf8 (const juce::String& text) { return text.toStdString(); }

juce::String fromUtf8 (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }
} // namespace

//==============================================================================
/** The component's view in a running helper (shared with the process's other editors) and the
    embedded window it draws into. */
class WebBrowserComponent::Engine
{
public:
    // The view is declared first so that it is closed last: the socket must hand the helper's
    // window back while that window still exists, or X reports an error, which in a host
    // without an X error handler of its own ends the host.
    std::unique_ptr<SharedHelper::View> view;
    juce::XEmbedComponent socket { true, false };
    unsigned long plugWindow = 0;
    bool pageShown = false; // a page finished loading in this view
};

/** The helper started with the component, held until its view opens, or for a short while
    only, where the component does not show.
*/
class WebBrowserComponent::StartingHelper : private juce::Timer
{
public:
    explicit StartingHelper (std::shared_ptr<SharedHelper> helperToHold)
        : helper (std::move (helperToHold))
    {
        startTimer (helperStartGrace);
    }

    ~StartingHelper() override { stopTimer(); }

private:
    void timerCallback() override
    {
        stopTimer();
        helper.reset();
    }

    std::shared_ptr<SharedHelper> helper;
};

/** Tells the component when it, or any of its parents, is shown, hidden or moved to another
    window, so that the engine runs exactly while the page can be seen; and when the scale it is
    drawn at may have changed, so that nothing has to look for it on a clock. A host's scale
    factor arrives as a transform of the editor and the desktop's with the windows' new bounds:
    both reach the listeners of the parents, with or without a move of this component. A move to
    a display of another scale reaches the peer's scale listeners.
*/
class WebBrowserComponent::ScreenWatcher : public juce::ComponentMovementWatcher,
                                           private juce::ComponentPeer::ScaleFactorListener
{
public:
    explicit ScreenWatcher (WebBrowserComponent& ownerToUse)
        : juce::ComponentMovementWatcher (&ownerToUse),
          owner (ownerToUse)
    {
        watchPeer();
    }

    ~ScreenWatcher() override { watchPeer (nullptr); }

    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized (juce::Component& moved, bool wasMoved, bool wasResized) override
    {
        juce::ComponentMovementWatcher::componentMovedOrResized (moved, wasMoved, wasResized);
        owner.updateScale();
    }
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override
    {
        watchPeer();
        owner.updateEngine();
        owner.updateScale();
    }
    void componentVisibilityChanged() override { owner.updateEngine(); }

private:
    void nativeScaleFactorChanged (double) override { owner.updateScale(); }

    void watchPeer() { watchPeer (owner.getPeer()); }

    void watchPeer (juce::ComponentPeer* peer)
    {
        if (peer == watchedPeer)
            return;

        // A peer that has gone away has dropped its listeners with it.
        if (watchedPeer != nullptr && isLivePeer (watchedPeer))
            watchedPeer->removeScaleFactorListener (this);

        watchedPeer = peer;

        if (watchedPeer != nullptr)
            watchedPeer->addScaleFactorListener (this);
    }

    static bool isLivePeer (const juce::ComponentPeer* peer)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (juce::ComponentPeer::getPeer (i) == peer)
                return true;

        return false;
    }

    WebBrowserComponent& owner;
    juce::ComponentPeer* watchedPeer = nullptr;
};

/** Keys that reach the editor's top-level component with nobody in the editor focused: a host
    hands the keys its own window gets to the plug-in's window, and once X's focus has left the
    editor (another window was active in between) no component of it has the focus. While the
    page holds the editor's keyboard, they are the page's.
*/
class WebBrowserComponent::TopLevelKeys : public juce::KeyListener
{
public:
    explicit TopLevelKeys (WebBrowserComponent& ownerToUse)
        : owner (ownerToUse)
    {
    }

    ~TopLevelKeys() override { watch (nullptr); }

    void watch (juce::Component* topLevel)
    {
        if (watched.getComponent() == topLevel)
            return;

        if (auto* old = watched.getComponent())
            old->removeKeyListener (this);

        watched = topLevel;

        if (topLevel != nullptr)
            topLevel->addKeyListener (this);
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component* originator) override
    {
        // Keys from inside the web view went by its own keyPressed already.
        if (originator == &owner || owner.isParentOf (originator) || ! owner.pageHasKeyboard)
            return false;

        return owner.sendKeyToPage (key);
    }

private:
    WebBrowserComponent& owner;
    juce::Component::SafePointer<juce::Component> watched;
};

//==============================================================================
WebBrowserComponent::WebBrowserComponent (const Options& optionsToUse)
    : options (optionsToUse),
      pageEnvironment (pageEnvironmentFor (optionsToUse))
{
    JUCE_ASSERT_MESSAGE_THREAD
    screenWatcher = std::make_unique<ScreenWatcher> (*this);

    hostKeyboard = std::make_unique<HostKeyboard> (*this, [this] { pageHasKeyboard = false; });
    topLevelKeys = std::make_unique<TopLevelKeys> (*this);
    startHelperEarly();
}

void WebBrowserComponent::startHelperEarly()
{
    // A component is shown moments after it is made: the helper starts now, while the window is
    // made and mapped, and its view opens once the component shows. One that does not show soon
    // lets it go again.
    const auto helperFile = webViewHelperFile();

    if (WebViewDiagnosis::problemBeforeStart (toUtf8 (helperFile.getFullPathName()), std::getenv ("LD_LIBRARY_PATH")) !=
        WebViewDiagnosis::Problem::none)
        return;

    if (auto helper = SharedHelper::running (helperFile, profileFolderFor (options)))
        startingHelper = std::make_unique<StartingHelper> (std::move (helper));
}

WebBrowserComponent::~WebBrowserComponent()
{
    JUCE_ASSERT_MESSAGE_THREAD
    screenWatcher.reset();
    stopEngine ("the web view was deleted");
    hostKeyboard.reset();
    topLevelKeys.reset();
}

void WebBrowserComponent::resized()
{
    if (engine != nullptr)
        engine->socket.setBounds (getLocalBounds());

    updateEngine();
    updateScale();
}

double WebBrowserComponent::currentScale() const
{
    // What JUCE draws us at: transforms and the window's desktop scale, times the display's own.
    // The framework's approximate factor leaves out its global scale factor, which only the
    // standalone sets (to the desktop's scale); inside a host it stays 1.
    const auto* peer = getPeer();
    return (double) juce::Component::getApproximateScaleFactorForComponent (this) *
           (double) juce::Desktop::getInstance().getGlobalScaleFactor() *
           (peer != nullptr ? peer->getPlatformScaleFactor() : 1.0);
}

void WebBrowserComponent::updateScale()
{
    if (engine == nullptr)
        return;

    if (const auto scale = currentScale(); std::abs (scale - engineScale) > 0.001)
    {
        // Hosts hand over their scale factor as the view opens: a helper that has shown no page
        // yet starts again at it, so the page's first frame is already at full resolution. Later
        // changes reach the running page, which the helper lays out and draws anew.
        if (! engine->pageShown)
        {
            stopEngine ("the web view's scale changed");
            updateEngine();
            return;
        }

        engineScale = scale;
        engine->view->send (Protocol::FrameType::setScale, ScaleSource::scaleText (scale));
        // The socket's physical size changes with the scale.
        engine->socket.setBounds (getLocalBounds());
        engine->socket.updateEmbeddedBounds();
    }
}

void WebBrowserComponent::paint (juce::Graphics& g) { paintStatusMessage (g, getLocalBounds(), getPaintedMessage()); }

juce::StringArray WebBrowserComponent::getPaintedMessage() const
{
    juce::StringArray lines;

    if (problem != WebViewDiagnosis::Problem::none)
        for (const auto& line : WebViewDiagnosis::messageLines (problem, toUtf8 (lastUrl)))
            lines.add (fromUtf8 (line));

    return lines;
}

void WebBrowserComponent::showProblem (WebViewDiagnosis::Problem newProblem)
{
    if (std::exchange (problem, newProblem) != newProblem)
        repaint();
}

bool WebBrowserComponent::keyPressed (const juce::KeyPress& key) { return sendKeyToPage (key); }

bool WebBrowserComponent::sendKeyToPage (const juce::KeyPress& key)
{
    if (passingKeyOn || engine == nullptr || engine->plugWindow == 0)
        return false;

    // The host had this one from the page already: it goes nowhere again.
    if (keyEchoes.cameBack (key, juce::Time::getMillisecondCounter()))
        return true;

    if (const auto gdkKey = KeyForwarding::gdkKeyFor (key))
    {
        engine->view->send (Protocol::FrameType::key, KeyForwarding::keyText (*gdkKey));
        return true;
    }

    return false;
}

void WebBrowserComponent::focusOfChildComponentChanged (FocusChangeType)
{
    if (hasKeyboardFocus (true))
        pageHasKeyboard = true;
    else if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
        pageHasKeyboard = false;
}

void WebBrowserComponent::watchTopLevelKeys()
{
    topLevelKeys->watch (engine != nullptr ? getTopLevelComponent() : nullptr);
}

int WebBrowserComponent::getEngineProcessId() const
{
    return engine != nullptr ? (int) engine->view->getProcessId() : 0;
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    JUCE_ASSERT_MESSAGE_THREAD
    lastUrl = url;

    if (engine != nullptr)
        engine->view->send (Protocol::FrameType::loadUrl, toUtf8 (url));
}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    scriptObservers.call ([&] (ScriptObserver& observer) { observer.scriptEvaluated (script); });

    if (engine == nullptr)
    {
        if (callback != nullptr)
        {
            juce::Component::SafePointer<WebBrowserComponent> safeThis (this);
            juce::MessageManager::callAsync (
                [safeThis, callback]
                {
                    if (safeThis != nullptr)
                        callback ({ {}, "no page is loaded" });
                });
        }

        return;
    }

    std::uint32_t requestId = 0;

    if (callback != nullptr)
    {
        requestId = ++lastEvaluationId == 0 ? ++lastEvaluationId : lastEvaluationId;
        pendingEvaluations[requestId] = std::move (callback);
    }

    // The script's bytes are copied once, into the frame's body.
    engine->view->send (Protocol::FrameType::evaluate, Protocol::evaluateBody (requestId, utf8View (script)));
}

void WebBrowserComponent::dragFilesOut (const juce::StringArray& fileUris)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::vector<std::string> uris;

    for (const auto& uri : fileUris)
        uris.push_back (toUtf8 (uri));

    scriptObservers.call ([&] (ScriptObserver& observer) { observer.dragRequested (fileUris); });

    if (engine != nullptr && ! uris.empty())
        engine->view->send (Protocol::FrameType::dragFiles, Protocol::uriListBody (uris.data(), uris.size()));
}

//==============================================================================
void WebBrowserComponent::updateEngine()
{
    const auto onScreen = getPeer() != nullptr && isShowing() && ! getLocalBounds().isEmpty();

    if (onScreen && engine == nullptr)
        startEngine();
    else if (! onScreen && engine != nullptr)
        stopEngine ("the web view was hidden");

    watchTopLevelKeys();
}

void WebBrowserComponent::startEngine()
{
    const auto helperFile = webViewHelperFile();

    // What would stop the helper is said in place of the page, and the rest works on.
    if (const auto before = WebViewDiagnosis::problemBeforeStart (toUtf8 (helperFile.getFullPathName()),
                                                                  std::getenv ("LD_LIBRARY_PATH"));
        before != WebViewDiagnosis::Problem::none)
    {
        showProblem (before);
        return;
    }

    auto newEngine = std::make_unique<Engine>();
    // Sized before it joins the window: X refuses a zero-sized embedding window.
    newEngine->socket.setBounds (getLocalBounds());
    addAndMakeVisible (newEngine->socket);

    const auto generation = ++engineGeneration;
    juce::WeakReference<WebBrowserComponent> weakThis (this);
    SharedHelper::Client client;
    client.frame = [weakThis, generation] (Protocol::FrameType type, std::string body)
    {
        if (auto* self = weakThis.get())
            self->handleEngineFrame (generation, (int) type, body);
    };
    client.pageEvent = [weakThis, generation] (NativeIntegration::PageEvent event)
    {
        if (auto* self = weakThis.get(); self != nullptr && generation == self->engineGeneration)
            self->handlePageEvent (event);
    };
    client.helperEnded = [weakThis, generation] (std::optional<WebViewDiagnosis::Problem> reported, int exitStatus)
    {
        if (auto* self = weakThis.get())
            self->helperEnded (generation, reported, exitStatus);
    };

    newEngine->view =
        SharedHelper::openView (helperFile, profileFolderFor (options), newEngine->socket.getHostWindowID(),
                                ScaleSource::scaleText (engineScale = currentScale()), std::move (client));

    if (newEngine->view == nullptr)
    {
        removeChildComponent (&newEngine->socket);
        showProblem (WebViewDiagnosis::Problem::helperNotStarting);
        return;
    }

    engine = std::move (newEngine);
    startingHelper.reset(); // the view holds it now
    hostKeyboard->start();

    if (pageEnvironment.isNotEmpty())
        engine->view->send (Protocol::FrameType::addUserScript, toUtf8 (pageEnvironment));

    if (lastUrl.isNotEmpty())
        engine->view->send (Protocol::FrameType::loadUrl, toUtf8 (lastUrl));
}

void WebBrowserComponent::stopEngine (const juce::String& reasonForPendingEvaluations)
{
    startingHelper.reset();

    if (engine != nullptr)
    {
        ++engineGeneration; // whatever the old helper still had in flight is dropped
        hostKeyboard->stop();
        const auto plugWindow = engine->plugWindow;
        removeChildComponent (&engine->socket);
        engine.reset();

        // The socket has let go of the window (dead or alive) and synced: errors about it are over.
        if (plugWindow != 0)
            ForeignWindowErrors::forget (plugWindow);
    }

    for (auto& [id, callback] : std::exchange (pendingEvaluations, {}))
        callback ({ {}, reasonForPendingEvaluations });
}

void WebBrowserComponent::helperEnded (int generation, std::optional<WebViewDiagnosis::Problem> reported,
                                       int exitStatus)
{
    if (generation != engineGeneration)
        return;

    if (! engine->pageShown && ! reported.has_value())
        reported = WebViewDiagnosis::problemForEarlyExit (
            exitStatus,
            WebViewDiagnosis::libraryIsInFolders (WebViewDiagnosis::engineLibraryName,
                                                  WebViewDiagnosis::loaderFolders (std::getenv ("LD_LIBRARY_PATH"))));

    engineEnded (reported);
}

void WebBrowserComponent::engineEnded (std::optional<WebViewDiagnosis::Problem> why)
{
    using WebViewDiagnosis::Problem;
    const auto shownAPage = engine->pageShown;

    stopEngine ("the web view's engine ended");

    // The helper has switched to its safe rendering: one more start, not counted as a restart.
    if (why == Problem::renderingFallback && ! std::exchange (renderingFallbackTried, true))
    {
        updateEngine();
        return;
    }

    // A helper that cannot start for a reason a restart does not change is not tried again.
    const auto worthRetrying = shownAPage || why == Problem::engineNotStarting;

    if (worthRetrying && restartsLeft > 0)
    {
        --restartsLeft;
        updateEngine();
        return;
    }

    showProblem (shownAPage ? Problem::restartsUsedUp : why.value_or (Problem::engineNotStarting));
}

void WebBrowserComponent::handleEngineFrame (int generation, int type, const std::string& body)
{
    if (generation != engineGeneration)
        return;

    switch ((Protocol::FrameType) type)
    {
    case Protocol::FrameType::pageMessage:
        handleMessageFromPage (fromUtf8 (body));
        break;

    case Protocol::FrameType::plugWindow:
        if (const auto id = std::strtoul (body.c_str(), nullptr, 10); id != 0 && engine->plugWindow == 0)
        {
            engine->plugWindow = id;
            ForeignWindowErrors::watch (id);
        }
        break;

    case Protocol::FrameType::unhandledKey:
        if (const auto gdkKey = KeyForwarding::parseKey (body))
            if (const auto key = KeyForwarding::keyPressFor (*gdkKey))
                if (auto* peer = getPeer())
                {
                    // JUCE's own propagation from the focused component upwards, this component
                    // letting it pass: parents, key listeners and, in a plug-in, the wrapper.
                    const juce::ScopedValueSetter<bool> passing (passingKeyOn, true);

                    // Nobody up to the top of the editor took it: inside a host's window, the
                    // host gets it as the key it was.
                    if (! peer->handleKeyPress (*key) &&
                        hostKeyboard->passToHost (gdkKey->keyval, gdkKey->state & 0xffu))
                        keyEchoes.handedToHost (*key, juce::Time::getMillisecondCounter());
                }
        break;

    case Protocol::FrameType::viewEnded:
    {
        // Its web process ended (the helper serves the other views on): this view alone starts
        // again. One that never showed a page says why.
        auto why = WebViewDiagnosis::problemForKeyword (body);

        if (! engine->pageShown && ! why.has_value())
            why = WebViewDiagnosis::Problem::engineNotStarting;

        engineEnded (why);
        break;
    }

    case Protocol::FrameType::pageLoaded:
        // By now the socket has the plug: make sure it has the component's size.
        engine->socket.updateEmbeddedBounds();
        engine->pageShown = true;
        showProblem (WebViewDiagnosis::Problem::none);
        pageFinishedLoading (fromUtf8 (body));
        break;

    case Protocol::FrameType::evaluationResult:
        if (const auto result = Protocol::parseEvaluationResultBody (body))
        {
            const auto pending = pendingEvaluations.find (result->requestId);

            if (pending == pendingEvaluations.end())
                break;

            const auto callback = std::move (pending->second);
            pendingEvaluations.erase (pending);

            if (result->ok)
                callback ({ readJson (result->text).value_or (juce::var()), {} });
            else
                callback ({ {}, fromUtf8 (result->text) });
        }
        break;

    case Protocol::FrameType::startFailed:
    case Protocol::FrameType::openView:
    case Protocol::FrameType::closeView:
    case Protocol::FrameType::addUserScript:
    case Protocol::FrameType::loadUrl:
    case Protocol::FrameType::evaluate:
    case Protocol::FrameType::dragFiles:
    case Protocol::FrameType::setScale:
    case Protocol::FrameType::key:
        break;
    }
}

void WebBrowserComponent::handleMessageFromPage (const juce::String& jsonText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (const auto event = NativeIntegration::parsePageMessage (jsonText))
        handlePageEvent (*event);
}

void WebBrowserComponent::handlePageEvent (const NativeIntegration::PageEvent& event)
{
    if (! options.getNativeIntegrationsEnabled())
        return;

    const auto invocation = NativeIntegration::parseInvocation (event);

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

void WebBrowserComponent::addScriptObserver (ScriptObserver* observer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    scriptObservers.add (observer);
}

void WebBrowserComponent::removeScriptObserver (ScriptObserver* observer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    scriptObservers.remove (observer);
}
} // namespace ruvo
