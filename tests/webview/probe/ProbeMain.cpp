// RuvoWebViewProbe: a window holding nothing but the project's web view component, with native
// functions that send back what they get, so that end-to-end tests and the benchmark can see
// text cross the whole layer (page, WebKit, helper, pipes, component) in both directions.
//
// RUVO_APP_URL names the page. RUVO_PROBE_TRACE, if set, names a file that gets one line
// "<steady-clock ns>" for every call of "sink". Keys that reach the window (the host's side) are
// printed as "probe key <description>". RUVO_PROBE_STRICT_X makes any X error fatal, as
// in a host without an X error handler. Ctrl+C (SIGINT) quits.

#include "plugin/AppDataFolder.h"
#include "webview/WebBrowserComponent.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

// X's event name would hide JUCE's key class below.
#undef KeyPress

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
using ruvo::WebBrowserComponent;

/** Hands a text to the page's window.__onPluginMessage, the way the editor delivers messages. */
juce::String pluginMessageScript (const juce::String& text)
{
    return "if(window.__onPluginMessage) window.__onPluginMessage(" + juce::JSON::toString (text) + ");";
}

class ProbeBrowser : public WebBrowserComponent
{
public:
    ProbeBrowser()
        : WebBrowserComponent (options())
    {
        if (const auto tracePath = juce::SystemStats::getEnvironmentVariable ("RUVO_PROBE_TRACE", {});
            tracePath.isNotEmpty())
            trace = std::fopen (tracePath.toRawUTF8(), "a");
    }

    ~ProbeBrowser() override
    {
        if (trace != nullptr)
            std::fclose (trace);
    }

private:
    // The functions run only once the page calls them, long after construction.
    Options options()
    {
        return Options()
            .withBackend (Options::Backend::webview2)
            .withWinWebView2Options (
                Options::WinWebView2().withUserDataFolder (appDataFolder().getChildFile ("WebView")))
            .withNativeIntegrationEnabled()
            // The argument goes back into the page through the same envelope as every message.
            .withNativeFunction ("sendToPlugin",
                                 [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                                 {
                                     if (! args.isEmpty())
                                         evaluateJavascript (pluginMessageScript (args[0].toString()));

                                     completion ({});
                                 })
            // The first argument comes back as the call's result.
            .withNativeFunction ("echo", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                                 { completion (args.isEmpty() ? juce::var() : args[0]); })
            // Evaluates the argument in the page and answers { result } or { error }.
            .withNativeFunction ("evaluate",
                                 [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                                 {
                                     evaluateJavascript (args[0].toString(),
                                                         [completion] (const EvaluationResult& outcome)
                                                         {
                                                             auto* answer = new juce::DynamicObject();

                                                             if (outcome.error.isEmpty())
                                                                 answer->setProperty ("result", outcome.result);
                                                             else
                                                                 answer->setProperty ("error", outcome.error);

                                                             completion (juce::var (answer));
                                                         });
                                 })
            // Hides the web view for a second, as a host hides an editor, then shows it again.
            .withNativeFunction ("hideForAWhile",
                                 [this] (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
                                 {
                                     completion ({});
                                     setVisible (false);
                                     juce::Component::SafePointer<ProbeBrowser> safeThis (this);
                                     juce::Timer::callAfterDelay (1000,
                                                                  [safeThis]
                                                                  {
                                                                      if (safeThis != nullptr)
                                                                          safeThis->setVisible (true);
                                                                  });
                                 })
            // Answers after the given number of milliseconds, with a message and then the call's
            // result, as a slow request does.
            .withNativeFunction ("later",
                                 [this] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                                 {
                                     juce::Component::SafePointer<ProbeBrowser> safeThis (this);
                                     juce::Timer::callAfterDelay ((int) args[0],
                                                                  [safeThis, completion]
                                                                  {
                                                                      if (safeThis == nullptr)
                                                                          return;

                                                                      safeThis->evaluateJavascript (
                                                                          pluginMessageScript ("late reply"));
                                                                      completion ("late result");
                                                                  });
                                 })
            // Notes when each call arrives; the benchmark's receiving end, doing nothing else.
            .withNativeFunction (
                "sink",
                [this] (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
                {
                    if (trace != nullptr)
                    {
                        const auto now = std::chrono::steady_clock::now().time_since_epoch();
                        std::fprintf (trace, "%lld\n",
                                      (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (now).count());
                        std::fflush (trace);
                    }

                    completion ({});
                });
    }

    std::FILE* trace = nullptr;
};

class ProbeWindow : public juce::DocumentWindow
{
public:
    ProbeWindow()
        : juce::DocumentWindow ("Ruvo web view probe", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        browser.setSize (900, 600);
        setContentNonOwned (&browser, true);
        browser.goToURL (juce::SystemStats::getEnvironmentVariable ("RUVO_APP_URL", "about:blank"));
        setTopLeftPosition (0, 0);
        setVisible (true);
        // The host's side of the keyboard: what reaches the window is noted on the output.
        addKeyListener (&hostKeys);
    }

    ~ProbeWindow() override { removeKeyListener (&hostKeys); }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }

private:
    struct HostKeys : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            std::printf ("probe key %s\n", key.getTextDescription().toRawUTF8());
            std::fflush (stdout);
            return true;
        }
    };

    ProbeBrowser browser;
    HostKeys hostKeys;
};

class ProbeApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "RuvoWebViewProbe"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override
    {
        window = std::make_unique<ProbeWindow>();

        if (juce::SystemStats::getEnvironmentVariable ("RUVO_PROBE_STRICT_X", {}).isNotEmpty())
            useFatalErrorHandler();
    }

    /** Like a host whose X error handler ends the process (as Xlib's and GDK's default ones
        do). Only BadAtom is let through: JUCE 7 itself asks for atoms that a bare X server
        without a window manager lacks.
    */
    static void useFatalErrorHandler()
    {
        using SetErrorHandler = XErrorHandler (*) (XErrorHandler);

        if (auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
            if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler")))
                set (
                    [] (Display*, XErrorEvent* event)
                    {
                        if (event->error_code == BadAtom)
                            return 0;

                        std::fprintf (stderr, "fatal X error %d (request %d) about 0x%lx\n", (int) event->error_code,
                                      (int) event->request_code, event->resourceid);
                        std::_Exit (3);
                    });
    }

    void shutdown() override { window = nullptr; }
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

private:
    std::unique_ptr<ProbeWindow> window;
};

juce::JUCEApplicationBase* createProbe() { return new ProbeApplication(); }
} // namespace

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createProbe;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
