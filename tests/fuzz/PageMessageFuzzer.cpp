// libFuzzer entry: any text a page can hand the editor, through the editor's own entry (the web
// view's handler for what the page posts), must end cleanly: as the whole posted text, and as
// the message text of a well-formed "sendToPlugin" call. Built only with RUVO_BUILD_FUZZERS; run
// by scripts/fuzz.sh with a large -max_len, so that deep and huge texts are tried.
#include "tests/TestSupport.h"
#include "webview/WebBrowserComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
/** The processor and its editor, made once; the editor is never on screen, so no engine starts. */
struct Editor
{
    Editor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor.reset (createPluginFilter());
        editor.reset (processor->createEditor());

        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<ruvo::WebBrowserComponent*> (child))
                webView = found;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ruvo::WebBrowserComponent* webView = nullptr;
};

Editor* editor = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Whatever a fuzzed request asks for stays in a home of its own, and nothing on PATH can
    // open a browser or file manager; no display is ever opened.
    char home[] = "/tmp/ruvo-page-fuzz-XXXXXX";

    if (mkdtemp (home) == nullptr)
        std::abort();

    setenv ("HOME", home, 1);
    setenv ("XDG_MUSIC_DIR", home, 1);
    setenv ("PATH", home, 1);
    setenv ("DISPLAY", ":59999", 1);
    // Requests now fetch and download: every connection goes to a closed loopback port instead,
    // so fuzzed addresses never leave the machine.
    setenv ("ALL_PROXY", "http://127.0.0.1:9", 1);
    setenv ("all_proxy", "http://127.0.0.1:9", 1);
    unsetenv ("NO_PROXY");
    unsetenv ("no_proxy");

    editor = new Editor();

    if (editor->webView == nullptr)
        std::abort();

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    editor->webView->handleMessageFromPage (text);
    editor->webView->handleMessageFromPage (
        R"({"eventId":"__juce__invoke","payload":{"name":"sendToPlugin","params":[)" + juce::JSON::toString (text) +
        R"(],"resultId":1}})");

    ruvo::test::runPostedMessages();
    return 0;
}
