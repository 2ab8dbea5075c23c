// A small VST3 host on the framework's own VST3 hosting: loads the built Ruvo.vst3 the way a
// host would and checks what a host sees of it. Exits with 0 when every check holds.
//
//   RuvoVst3Host <path to Ruvo.vst3>
//   RuvoVst3Host <path to Ruvo.vst3> --unload-during-save
//       opens the editor on a page of its own that saves a take the host serves slowly, then
//       closes the editor, deletes the plug-in and unloads the module while the save is in flight.
//   RuvoVst3Host --show <path to Ruvo.vst3>   shows the editor for end-to-end tests (Vst3HostShow.h)
#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSupport.h"
#include "hosts/Vst3HostShow.h"
#include "support/PrivateDisplay.h"
#include "support/TemporaryHome.h"

#include <X11/Xlib.h>

#include <cmath>
#include <iostream>

namespace
{
int failures = 0;

void check (bool condition, const juce::String& what)
{
    std::cout << (condition ? "ok    " : "FAIL  ") << what << std::endl;
    failures += condition ? 0 : 1;
}

void fillWithGarbage (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (1234);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::fpclassify (buffer.getSample (channel, i)) != FP_ZERO)
                return false;

    return true;
}

bool processesSilence (juce::AudioPluginInstance& plugin)
{
    for (const auto blockSize : { 512, 1, 333, 64 })
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillWithGarbage (buffer);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);

        if (! isSilent (buffer))
            return false;
    }

    return true;
}

/** The plug-in's own part of its VST3 component state: what is left once the framework's
    private trailer (8 zero bytes, its data, its size, "JUCEPrivateData") is taken off.
    -1 when the state does not have that shape.
*/
juce::int64 pluginOwnStateSize (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* componentState = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

    if (componentState == nullptr)
        return -1;

    juce::MemoryBlock component;

    if (! component.fromBase64Encoding (componentState->getAllSubText()))
        return -1;

    const juce::String magic ("JUCEPrivateData");
    const auto size = (juce::int64) component.getSize();
    const auto trailerEnd = size - magic.length() - 8;

    if (trailerEnd < 8 ||
        juce::String::fromUTF8 ((const char*) component.getData() + size - magic.length(), magic.length()) != magic)
        return -1;

    juce::MemoryInputStream sizeField ((const char*) component.getData() + trailerEnd, 8, false);
    const auto privateSize = sizeField.readInt64();
    return trailerEnd - privateSize - 8;
}

/** The sizes of the X windows two levels below the component's own window: the framework's
    host puts an embedding window into its own, and the plug-in puts its view into that one.
*/
juce::Array<juce::Rectangle<int>> pluginViewWindows (juce::Component& onDesktop)
{
    juce::Array<juce::Rectangle<int>> found;
    auto* peer = onDesktop.getPeer();
    auto* display = ::XOpenDisplay (nullptr);

    if (peer == nullptr || display == nullptr)
        return found;

    const auto childrenOf = [display] (::Window window)
    {
        std::vector<::Window> result;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (::XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            result.assign (children, children + count);
            ::XFree (children);
        }

        return result;
    };

    for (auto embedding : childrenOf ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle()))
        for (auto view : childrenOf (embedding))
        {
            XWindowAttributes attributes {};

            if (::XGetWindowAttributes (display, view, &attributes) != 0)
                found.add ({ attributes.x, attributes.y, attributes.width, attributes.height });
        }

    ::XCloseDisplay (display);
    return found;
}

void checkEditor (juce::AudioPluginInstance& plugin)
{
    check (plugin.hasEditor(), "has an editor");
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    check (editor != nullptr, "the editor is created");

    if (editor == nullptr)
        return;

    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);

    // Once attached, the plug-in's view is an X window of its own inside the host's.
    const auto attached =
        ruvo::test::runMessageLoopUntil ([&] { return ! pluginViewWindows (*editor).isEmpty(); }, 15000);
    check (attached, "the plug-in's view is attached inside the host's window");
    ruvo::test::runMessageLoopUntil ([] { return false; }, 500);

    const auto views = pluginViewWindows (*editor);
    check (views.size() == 1 && views.getFirst().getWidth() == 1100 && views.getFirst().getHeight() == 700,
           "the plug-in's view is 1100 x 700 (" + (views.isEmpty() ? juce::String ("none") : views[0].toString()) +
               ")");
    check (editor->getWidth() == 1100 && editor->getHeight() == 700,
           "the host's editor is 1100 x 700 (" + editor->getBounds().toString() + ")");

    // As a host closes it: the view is detached first, and only then does our window go.
    editor = nullptr;
    ruvo::test::runMessageLoopUntil ([] { return false; }, 200);
    check (plugin.getActiveEditor() == nullptr, "the editor closes");
}
} // namespace

/** Serves, one connection at a time, a page that asks the editor to save /slow.wav, and
    /slow.wav itself as headers and a first part of the body, then silence with the connection
    held open. Stops when destroyed. */
class SlowTakeServer : private juce::Thread
{
public:
    SlowTakeServer()
        : juce::Thread ("slow take server")
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~SlowTakeServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (2000);
    }

    int port() const { return listener.getBoundPort(); }
    bool takeRequested() const { return requested; }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection == nullptr)
                continue;

            char request[4096] = {};
            connection->waitUntilReady (true, 2000);
            connection->read (request, (int) sizeof (request) - 1, false);
            const juce::String text (request);

            if (text.startsWith ("GET /slow.wav"))
            {
                requested = true;
                const juce::String head (
                    "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: 10000000\r\n\r\nRIFF");
                connection->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
                held.push_back (std::move (connection));
                continue;
            }

            // The page posts the request through the native integration's own message, the
            // way the page library does it.
            const auto save = juce::JSON::toString (
                juce::var (R"({"type":"save-audio","payload":{"id":"slow","url":"http://localhost:)" +
                           juce::String (port()) + R"(/slow.wav","filename":"Slow take"}})"));
            const auto page = "<!doctype html><script>window.__JUCE__.postMessage(JSON.stringify({eventId:"
                              "'__juce__invoke',payload:{name:'sendToPlugin',params:[" +
                              save + "],resultId:1}}));</script>";
            const auto response =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                juce::String (page.getNumBytesAsUTF8()) + "\r\n\r\n" + page;
            connection->write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
        }
    }

    juce::StreamingSocket listener;
    std::atomic<bool> requested { false };
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
};

/** Everything left in the library folder, hidden entries included. */
juce::StringArray libraryContents (const juce::File& home)
{
    juce::StringArray names;
    const auto library = home.getChildFile ("Music/Ruvo");

    for (const auto& entry : juce::RangedDirectoryIterator (library, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (library));

    return names;
}

/** The names of the process's threads, sorted. */
juce::StringArray threadNames()
{
    juce::StringArray names;

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        names.add (entry.getFile().getChildFile ("comm").loadFileAsString().trim());

    names.sort (false);
    return names;
}

bool moduleIsMapped (const juce::String& bundle)
{
    return juce::File ("/proc/self/maps")
        .loadFileAsString()
        .contains (juce::File (bundle).getFileNameWithoutExtension() + ".so");
}

int unloadDuringSave (const juce::String& bundle)
{
    ruvo::test::TemporaryHome home;
    SlowTakeServer server;
    ::setenv ("RUVO_APP_URL", ("http://127.0.0.1:" + juce::String (server.port()) + "/page.html").toRawUTF8(), 1);
    const auto threadsBefore = threadNames();

    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle);

        if (found.isEmpty())
            return 1;

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found.getFirst(), 44100.0, 512, error);
        check (plugin != nullptr, "instantiated " + error);

        if (plugin == nullptr)
            return 1;

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);

        check (ruvo::test::runMessageLoopUntil ([&] { return server.takeRequested(); }, 60000),
               "the page's save is fetching the slowly served take");
        ruvo::test::runMessageLoopUntil ([] { return false; }, 300);

        // As a host removes the plug-in: the editor, then the plug-in, then (at shut-down of the
        // framework) the module itself.
        editor = nullptr;
        plugin = nullptr;
    }

    // A thread of the module still running would crash the process once the code is unmapped,
    // and it keeps files open while it runs: none may be left.
    juce::Thread::sleep (300);
    const auto threadsAfter = threadNames();
    check (threadsAfter == threadsBefore,
           "no thread of the module outlives it (before: " + threadsBefore.joinIntoString (", ") +
               "; after: " + threadsAfter.joinIntoString (", ") + ")");
    std::cout << "note  the module is " << (moduleIsMapped (bundle) ? "still mapped" : "unmapped")
              << " after the framework's shut-down" << std::endl;
    juce::Thread::sleep (1200);
    const auto left = libraryContents (home.folder);
    check (left.isEmpty(), "no file left under a final or temporary name (" + left.joinIntoString (", ") + ")");

    std::cout << (failures == 0 ? "all checks passed" : juce::String (failures) + " checks failed") << std::endl;
    return failures == 0 ? 0 : 1;
}

int main (int argc, char** argv)
{
    const auto unloadMode = argc == 3 && juce::String (argv[2]) == "--unload-during-save";
    const auto showOnly = argc == 3 && juce::String (argv[1]) == "--show";

    if (argc != 2 && ! unloadMode && ! showOnly)
    {
        std::cerr << "usage: RuvoVst3Host [--show] <Ruvo.vst3> [--unload-during-save]" << std::endl;
        return 2;
    }

    if (showOnly)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found,
                                    juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName());

        return ruvo::test::showEditorsUntilStopped (
            [&]() -> std::unique_ptr<juce::AudioPluginInstance>
            {
                juce::String error;
                auto plugin = found.isEmpty()
                                  ? nullptr
                                  : format.createInstanceFromDescription (*found.getFirst(), 44100.0, 512, error);

                if (plugin == nullptr)
                    std::cerr << "cannot load the plug-in " << error << std::endl;

                return plugin;
            });
    }

    if (! ruvo::test::usePrivateDisplay())
    {
        std::cerr << "Xvfb did not start" << std::endl;
        return 2;
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();

    if (unloadMode)
        return unloadDuringSave (bundle);

    // What the plug-in writes for the user goes to a throw-away home.
    ruvo::test::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    check (found.size() == 1, "the bundle holds one plug-in (found " + juce::String (found.size()) + ")");

    if (found.isEmpty())
        return 1;

    const auto& description = *found.getFirst();
    check (description.name == "Ruvo", "described as Ruvo (" + description.name + ")");
    check (description.manufacturerName == "Ruvo", "made by Ruvo (" + description.manufacturerName + ")");
    check (description.version == RUVO_EXPECTED_VERSION,
           juce::String ("version ") + RUVO_EXPECTED_VERSION + " (" + description.version + ")");
    check (description.isInstrument, "an instrument (" + description.category + ")");

    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, 44100.0, 512, error);
    check (plugin != nullptr, "instantiated " + error);

    if (plugin == nullptr)
        return 1;

    check (plugin->getName() == "Ruvo", "named Ruvo (" + plugin->getName() + ")");
    check (plugin->getBusCount (true) == 0, "no input bus");
    check (plugin->getBusCount (false) == 1, "one output bus");
    check (plugin->getTotalNumInputChannels() == 0, "no input channels");
    check (plugin->getTotalNumOutputChannels() == 2, "two output channels");
    check (plugin->getMainBusNumOutputChannels() == 2, "a stereo main output");
    check (! plugin->acceptsMidi() && ! plugin->producesMidi(), "no MIDI in or out");

    plugin->prepareToPlay (44100.0, 512);
    check (processesSilence (*plugin), "garbage in every block comes out as silence");

    check (pluginOwnStateSize (*plugin) == 0, "the plug-in's own state is empty");

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const char garbage[] = "not a state the plug-in ever wrote";
    plugin->setStateInformation (garbage, (int) sizeof (garbage));
    plugin->setStateInformation (nullptr, 0);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    check (pluginOwnStateSize (*plugin) == 0, "still empty after loading garbage, nothing and its own state");
    check (processesSilence (*plugin), "still silent after loading states");

    plugin->releaseResources();
    checkEditor (*plugin);
    plugin = nullptr;

    std::cout << (failures == 0 ? "all checks passed" : juce::String (failures) + " checks failed") << std::endl;
    return failures == 0 ? 0 : 1;
}
