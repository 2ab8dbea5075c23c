#include "hosts/Vst3HostShow.h"

#include "hosts/KeyHandBack.h"

#include "TestSupport.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace ruvo::test
{
namespace
{
std::atomic<bool> stopRequested { false }, burstRequested { false };

/** The host's window: the plug-in's editor inside, and the host's own key handling around it. */
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (std::unique_ptr<juce::AudioProcessorEditor> editorToShow)
        : editor (std::move (editorToShow))
    {
        setWantsKeyboardFocus (true);
        addAndMakeVisible (*editor);
        fitToEditor();
    }

    ~HostWindow() override
    {
        // The view is detached first, and only then does our window go.
        removeChildComponent (editor.get());
        editor = nullptr;
    }

    juce::AudioProcessorEditor& getEditor() { return *editor; }

    /** The host's own strip below the editor, somewhere to click outside the plug-in. */
    static constexpr int stripHeight = 40;

    void fitToEditor() { setSize (editor->getWidth(), editor->getHeight() + stripHeight); }

    void childBoundsChanged (Component*) override { fitToEditor(); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::spaceKey)
            std::cout << "host key space" << std::endl;
        else if (const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
                 handsKeysBack && letter >= 'a' && letter <= 'z' && ! key.getModifiers().isAnyModifierKeyDown())
        {
            std::cout << "host key " << (char) letter << std::endl;

            if (auto* peer = getPeer())
                handKeyToPlugin ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                 (unsigned int) letter);
        }

        return true;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const bool handsKeysBack = juce::SystemStats::getEnvironmentVariable ("RUVO_HOST_HANDS_KEYS_BACK", {}).isNotEmpty();
};

juce::String sizeText (juce::Rectangle<int> area)
{
    return juce::String (area.getWidth()) + "x" + juce::String (area.getHeight());
}

void runBurst (HostWindow& window)
{
    // Fixed seed: the same burst every run; the last request is within the limits but off the
    // editor's proportion, so settling means the editor's own constraint decided.
    juce::Random random (14);
    juce::Rectangle<int> requested;

    for (int i = 0; i < 100; ++i)
    {
        requested = i == 99 ? juce::Rectangle<int> (1300, 1000)
                            : juce::Rectangle<int> (100 + random.nextInt (3400), 80 + random.nextInt (2200));
        window.getEditor().setSize (requested.getWidth(), requested.getHeight());
        runMessageLoopUntil ([] { return false; }, random.nextInt (8));
    }

    runMessageLoopUntil ([] { return false; }, 1500);
    std::cout << "burst " << sizeText (requested) << " editor " << sizeText (window.getEditor().getLocalBounds())
              << std::endl;
}
} // namespace

int showEditorUntilStopped (juce::AudioPluginInstance& plugin)
{
    std::signal (SIGTERM, [] (int) { stopRequested = true; });
    std::signal (SIGINT, [] (int) { stopRequested = true; });
    std::signal (SIGUSR1, [] (int) { burstRequested = true; });

    const auto scale = juce::SystemStats::getEnvironmentVariable ("RUVO_HOST_SCALE", "1").getFloatValue();
    juce::Desktop::getInstance().setGlobalScaleFactor (scale > 0.0f ? scale : 1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
        return 1;

    // As hosts do, the scale goes to the view before it is shown; or, as when the window moves
    // to another display, once the page shows.
    const auto late = juce::SystemStats::getEnvironmentVariable ("RUVO_HOST_SCALE_LATE", {}).isNotEmpty();

    if (scale > 0.0f && ! juce::approximatelyEqual (scale, 1.0f) && ! late)
        editor->setScaleFactor (scale);

    auto window = std::make_unique<HostWindow> (std::move (editor));
    window->setVisible (true);
    window->addToDesktop (0);
    window->setTopLeftPosition (0, 0);
    runMessageLoopUntil ([] { return false; }, 300);
    std::cout << "shown " << sizeText (window->getLocalBounds()) << std::endl;

    if (scale > 0.0f && ! juce::approximatelyEqual (scale, 1.0f) && late)
    {
        runMessageLoopUntil ([] { return false; }, 4000);
        window->getEditor().setScaleFactor (scale);
    }

    while (! stopRequested)
    {
        runMessageLoopUntil ([] { return stopRequested.load() || burstRequested.load(); }, 200);

        if (burstRequested.exchange (false))
            runBurst (*window);
    }

    window = nullptr;
    runMessageLoopUntil ([] { return false; }, 200);
    return 0;
}
} // namespace ruvo::test
