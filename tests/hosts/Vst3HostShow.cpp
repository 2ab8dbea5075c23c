#include "hosts/Vst3HostShow.h"

#include "hosts/KeyHandBack.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <unistd.h>

namespace ruvo::test
{
namespace
{
// Signals reach the message loop as a byte on this pipe: 't' to stop, 'u' for a burst.
int signalPipe[2] = { -1, -1 };

void onSignal (int signalNumber)
{
    const char byte = signalNumber == SIGUSR1 ? 'u' : 't';
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
}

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

/** 100 host-side resizes of one editor on a timer, then its settled size on the output. */
class Burst : private juce::Timer
{
public:
    explicit Burst (HostWindow& windowToResize)
        : window (&windowToResize)
    {
        startTimer (1);
    }

private:
    void timerCallback() override
    {
        stopTimer();

        if (window == nullptr)
            return;

        if (step == 100)
        {
            std::cout << "burst " << sizeText (requested) << " editor "
                      << sizeText (window->getEditor().getLocalBounds()) << std::endl;
            return;
        }

        // Fixed seed: the same burst every run; the last request is within the limits but off
        // the editor's proportion, so settling means the editor's own constraint decided.
        requested = step == 99 ? juce::Rectangle<int> (1300, 1000)
                               : juce::Rectangle<int> (100 + random.nextInt (3400), 80 + random.nextInt (2200));
        window->getEditor().setSize (requested.getWidth(), requested.getHeight());
        ++step;
        startTimer (step < 100 ? juce::jmax (1, random.nextInt (8)) : 1500);
    }

    juce::Component::SafePointer<HostWindow> window;
    juce::Random random { 14 };
    juce::Rectangle<int> requested;
    int step = 0;
};

/** Where editor k's window goes: side by side, then in rows, while the display has room. */
juce::Point<int> placeFor (int index, juce::Rectangle<int> windowArea)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area =
        display != nullptr ? display->userArea : juce::Rectangle<int> (windowArea.getWidth(), windowArea.getHeight());
    const auto columns = juce::jmax (1, area.getWidth() / juce::jmax (1, windowArea.getWidth()));
    const auto rows = juce::jmax (1, area.getHeight() / juce::jmax (1, windowArea.getHeight()));
    return { (index % columns) * windowArea.getWidth(), ((index / columns) % rows) * windowArea.getHeight() };
}

/** The plug-in instances and their windows. */
class HostSession
{
public:
    HostSession (const PluginFactory& factory, bool manyEditorsToShow)
        : createPlugin (factory),
          manyEditors (manyEditorsToShow)
    {
    }

    /** One more instance and its editor in a window of its own; false when either cannot be made. */
    bool open()
    {
        auto plugin = createPlugin();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin != nullptr ? plugin->createEditorIfNeeded()
                                                                              : nullptr);

        if (editor == nullptr)
            return false;

        // As hosts do, the scale goes to the view before it is shown; or, as when the window
        // moves to another display, once the page shows.
        if (scaled && ! lateScale)
            editor->setScaleFactor (scale);

        const auto index = nextIndex++;
        auto window = std::make_unique<HostWindow> (std::move (editor));
        window->setName ("Ruvo host editor " + juce::String (index));
        window->setVisible (true);
        window->addToDesktop (0);
        window->setTopLeftPosition (placeFor (index, window->getLocalBounds()));

        juce::Timer::callAfterDelay (300,
                                     [many = manyEditors, late = scaled && lateScale, index,
                                      shown = juce::Component::SafePointer<HostWindow> (window.get())]
                                     {
                                         if (shown == nullptr)
                                             return;

                                         if (many)
                                             std::cout << "editor " << index << " shown" << std::endl;
                                         else
                                             std::cout << "shown " << sizeText (shown->getLocalBounds()) << std::endl;

                                         if (late)
                                             juce::Timer::callAfterDelay (
                                                 4000,
                                                 [shown]
                                                 {
                                                     if (shown != nullptr)
                                                         shown->getEditor().setScaleFactor (
                                                             juce::Desktop::getInstance().getGlobalScaleFactor());
                                                 });
                                     });

        editors[index] = { std::move (plugin), std::move (window) };
        return true;
    }

    void close (int index)
    {
        const auto found = editors.find (index);

        if (found == editors.end() || found->second.window == nullptr)
        {
            std::cout << "no editor " << index << std::endl;
            return;
        }

        found->second.window = nullptr;
        std::cout << "editor " << index << " closed" << std::endl;
    }

    void closeAll()
    {
        burst = nullptr;

        for (auto& [index, editor] : editors)
            editor.window = nullptr;
    }

    void handleLine (const juce::String& line)
    {
        const auto words = juce::StringArray::fromTokens (line, false);

        if (words.size() == 2 && words[0] == "close" && words[1].containsOnly ("0123456789"))
            close (words[1].getIntValue());
        else if (words.size() == 1 && words[0] == "open")
        {
            if (! open())
                std::cout << "open failed" << std::endl;
        }
        else if (! words.isEmpty())
            std::cout << "unknown command " << line << std::endl;
    }

    void startBurst()
    {
        const auto first = editors.find (0);

        if (first != editors.end() && first->second.window != nullptr)
            burst = std::make_unique<Burst> (*first->second.window);
    }

private:
    struct Editor
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<HostWindow> window;
    };

    PluginFactory createPlugin;
    const bool manyEditors;
    const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    const bool scaled = ! juce::approximatelyEqual (scale, 1.0f);
    const bool lateScale = juce::SystemStats::getEnvironmentVariable ("RUVO_HOST_SCALE_LATE", {}).isNotEmpty();
    std::map<int, Editor> editors;
    // Declared after the editors so that it goes first.
    std::unique_ptr<Burst> burst;
    int nextIndex = 0;
};

/** Lines on the input, read as they come, without blocking the message thread. */
class LineInput
{
public:
    explicit LineInput (std::function<void (const juce::String&)> handler)
        : onLine (std::move (handler))
    {
        // One read per wake-up, so the input is never read past what is there (and a terminal
        // shared with the caller keeps its blocking mode).
        juce::LinuxEventLoop::registerFdCallback (STDIN_FILENO, [this] (int) { readAvailable(); });
    }

    ~LineInput() { stopListening(); }

private:
    void readAvailable()
    {
        char chunk[512];
        const auto got = ::read (STDIN_FILENO, chunk, sizeof (chunk));

        if (got < 0 && errno == EINTR)
            return;

        // At the end of the input (or an error) it is readable for ever: stop looking at it.
        if (got <= 0)
        {
            stopListening();
            return;
        }

        pending.append (chunk, (size_t) got);

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            const auto line = juce::String::fromUTF8 (pending.data(), (int) end).trim();
            pending.erase (0, end + 1);
            onLine (line);
        }
    }

    void stopListening()
    {
        if (std::exchange (listening, false))
            juce::LinuxEventLoop::unregisterFdCallback (STDIN_FILENO);
    }

    std::function<void (const juce::String&)> onLine;
    std::string pending;
    bool listening = true;
};
} // namespace

int showEditorsUntilStopped (const PluginFactory& createPlugin)
{
    if (::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;

    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);
    std::signal (SIGUSR1, onSignal);

    const auto scale = juce::SystemStats::getEnvironmentVariable ("RUVO_HOST_SCALE", "1").getFloatValue();
    juce::Desktop::getInstance().setGlobalScaleFactor (scale > 0.0f ? scale : 1.0f);

    const auto editorsWanted = juce::SystemStats::getEnvironmentVariable ("RUVO_HOST_EDITORS", {});
    const auto manyEditors = editorsWanted.isNotEmpty();
    auto session = std::make_unique<HostSession> (createPlugin, manyEditors);

    for (int i = 0; i < juce::jmax (1, editorsWanted.getIntValue()); ++i)
        if (! session->open())
            return 1;

    std::unique_ptr<LineInput> input;

    if (manyEditors)
        input = std::make_unique<LineInput> ([&session] (const juce::String& line) { session->handleLine (line); });

    bool stopping = false;
    juce::LinuxEventLoop::registerFdCallback (
        signalPipe[0],
        [&] (int fd)
        {
            char byte = 0;

            while (::read (fd, &byte, 1) == 1)
            {
                if (byte == 'u' && ! stopping)
                    session->startBurst();
                else if (byte == 't' && ! std::exchange (stopping, true))
                {
                    // The windows go first; the instances once the loop has seen them go.
                    session->closeAll();
                    juce::Timer::callAfterDelay (200, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
                }
            }
        });

    juce::MessageManager::getInstance()->runDispatchLoop();

    juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
    input = nullptr;
    session = nullptr;
    return 0;
}
} // namespace ruvo::test
