// The framework's own floor for the idle benchmark: a window of the editor's size holding an
// empty component and nothing else, on the framework's message loop. Whatever it costs while
// nothing happens, every window of the framework costs.
//
// Usage: RuvoEmptyJuceWindow   (SIGINT quits)

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "RuvoEmptyJuceWindow"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("empty", juce::Colours::black, 0);
        window->setContentOwned (new juce::Component(), false);
        window->setSize (1100, 700);
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

// The shared code is built as a plug-in's, where the framework leaves main to the formats.
JUCE_CREATE_APPLICATION_DEFINE (EmptyApplication)
JUCE_MAIN_FUNCTION_DEFINITION
