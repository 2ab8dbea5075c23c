// Whether the message thread stays free while exports run: the round trip of "ui-ready" (posted
// to the message thread as the web view's connection posts a page message, answered by
// "connected") timed while idle and while 8 exports of the take run through the editor.
//
// Usage: RuvoUiReadyBench <take file in the library folder>   (prints the medians and their ratio)

#include "flow/BackgroundWorkers.h"
#include "webview/WebBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
// Wraps a message in the invoke envelope. The message travels as a JSON string, not as an object:
// JSON::toString on a string var adds the quotes and escapes the inner ones, so
// {"type":"ui-ready"} becomes "{\"type\":\"ui-ready\"}".
juce::String pagePost (const juce::String& messageText, int resultId)
{
    return R"({"eventId":"__juce__invoke","payload":{"name":"sendToPlugin","params":[)" +
           juce::JSON::toString (juce::var (messageText)) + R"(],"resultId":)" + juce::String (resultId) + "}}";
}

// Recognises replies by text in the scripts sent to the page. "connected" is tested first, so a
// script holding both kinds of text ends a round trip and is not counted as an export.
struct ConnectedWatch : ruvo::WebBrowserComponent::ScriptObserver
{
    void scriptEvaluated (const juce::String& script) override
    {
        if (script.contains ("connected"))
            answered.signal();
        else if (script.contains ("take-ready") || script.contains ("audio-export"))
            ++exportsAnswered;
    }

    // Resets itself after releasing a wait, so each trip needs a fresh signal; one that arrives
    // before the wait begins is kept.
    juce::WaitableEvent answered;
    std::atomic<int> exportsAnswered { 0 };
};

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper
// middle value: 300 samples yield index 150.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: RuvoUiReadyBench <take file in the library folder>\n");
        return 2;
    }

    // Fills in a display only where none is set, and before the initialiser below starts the GUI.
    if (std::getenv ("DISPLAY") == nullptr)
        ::setenv ("DISPLAY", ":59999", 1);

    const juce::ScopedJuceInitialiser_GUI gui;
    const auto take = juce::File (juce::String::fromUTF8 (argv[1])).getFullPathName();

    // Applies to the next processor created, so it has to precede createPluginFilter.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ruvo::WebBrowserComponent* webView = nullptr;

    for (auto* child : editor->getChildren())
        if (auto* found = dynamic_cast<ruvo::WebBrowserComponent*> (child))
            webView = found;

    ConnectedWatch watch;
    webView->addScriptObserver (&watch);

    constexpr int exports = 8;
    std::atomic<bool> finished { false };
    std::vector<double> idle, busy;
    int busySamplesWithAllRunning = 0;

    // The page's side: one round trip at a time, a few milliseconds apart, as a page that pings.
    std::thread page (
        [&]
        {
            // The time covers queueing on the message thread, handling and the reply. Without a
            // reply the wait gives up, and the sample is about 10000 ms.
            const auto roundTrip = [&] (int id)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                juce::MessageManager::callAsync (
                    [webView, id] { webView->handleMessageFromPage (pagePost (R"({"type":"ui-ready"})", id)); });
                watch.answered.wait (10000);
                return juce::Time::getMillisecondCounterHiRes() - start;
            };

            for (int i = 0; i < 300; ++i)
            {
                idle.push_back (roundTrip (i));
                juce::Thread::sleep (3);
            }

            // One callback posts all the exports, so they are handed over back to back with no
            // ping between them. Their result ids, 1000 to 1007, stay apart from the idle trips' 0
            // to 299 and the busy trips' 10000 upwards.
            juce::MessageManager::callAsync (
                [webView, take]
                {
                    for (int i = 0; i < exports; ++i)
                    {
                        auto* payload = new juce::DynamicObject();
                        payload->setProperty ("id", "x" + juce::String (i));
                        payload->setProperty ("path", take);
                        payload->setProperty ("filename", "Bench load");
                        payload->setProperty ("mono", true);
                        payload->setProperty ("rate", 1.5);
                        payload->setProperty ("gain", 0.8);
                        auto* edits = new juce::DynamicObject();
                        edits->setProperty ("start", 1);
                        edits->setProperty ("end", 599);
                        edits->setProperty ("reverse", true);
                        edits->setProperty ("fadeIn", 2);
                        edits->setProperty ("fadeOut", 2);
                        payload->setProperty ("edits", juce::var (edits));
                        auto* message = new juce::DynamicObject();
                        message->setProperty ("type", "export-audio");
                        message->setProperty ("payload", juce::var (payload));
                        webView->handleMessageFromPage (
                            pagePost (juce::JSON::toString (juce::var (message), true), 1000 + i));
                    }
                });

            // Gives the message thread time to start the exports; if none were running yet, the
            // loop below would end at once without samples.
            juce::Thread::sleep (50);

            for (int i = 0; BackgroundWorkers::running() > 0; ++i)
            {
                // Read before the trip, so a sample counts as fully loaded if all exports were
                // running when it began, even if one ends meanwhile.
                const auto allRunning = BackgroundWorkers::running() == exports;
                busy.push_back (roundTrip (10000 + i));
                busySamplesWithAllRunning += allRunning ? 1 : 0;
                juce::Thread::sleep (3);
            }

            finished = true;
        });

    auto* messageManager = juce::MessageManager::getInstance();

    // The page thread's callbacks run only while this loop dispatches. Short slices let it notice
    // the flag soon after it is set.
    while (! finished)
        messageManager->runDispatchLoopUntil (1);

    // The sample vectors have no lock; joining first makes them safe to read here.
    page.join();
    // What the last round trips posted.
    messageManager->runDispatchLoopUntil (50);

    // The observer goes while the web view still exists, then the editor before the processor it
    // refers to.
    webView->removeScriptObserver (&watch);
    editor.reset();
    processor.reset();

    const auto idleMedian = median (idle), busyMedian = median (busy);
    std::printf ("\"ui-ready\" round trip, median: idle %.3f ms (%zu trips), with %d exports running %.3f ms "
                 "(%zu trips, %d with all %d running); exports answered: %d\n",
                 idleMedian, idle.size(), exports, busyMedian, busy.size(), busySamplesWithAllRunning, exports,
                 watch.exportsAnswered.load());
    std::printf ("  busy / idle: %.2f (aim: at most 2)\n", busyMedian / idleMedian);
    return 0;
}
