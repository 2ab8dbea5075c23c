// libFuzzer entry over the pack request path: page messages ("save-pack-begin", "-chunk", "-end",
// "-abort") as JSON text, decoded and routed as the editor does, into the real transfer state
// machine, with the save dialog, the clock and the finishing workers driven by the input too.
// Built only with RUVO_BUILD_FUZZERS; run by scripts/fuzz.sh pack.
//
// An input is lines. A line starting with '{' is a page message; the others steer what the page
// cannot: "choose NAME" and "cancel" answer the oldest open dialog ("choose" picks NAME in the
// destination folder, which holds a folder "folder.zip" and a link "link.zip" to a file outside),
// "tick MS" moves the clock, "settle" runs the posted steps, "finish" runs the finishing steps.
// After each input every transfer is discarded and the files are checked: no temporary or
// partial file is left, and the file outside the destination folder is untouched.
#include "packs/PackRoutes.h"
#include "packs/PackTransfers.h"
#include "webview/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace
{
const char* const outsideText = "not a pack";

struct Fixture
{
    juce::File root;
    juce::File temporary, destination, outside, home;

    Fixture()
    {
        char pattern[] = "/tmp/ruvo-pack-fuzz-XXXXXX";

        if (::mkdtemp (pattern) == nullptr)
            std::abort();

        root = juce::File (juce::String (pattern));
        temporary = root.getChildFile ("tmp");
        destination = root.getChildFile ("packs");
        outside = root.getChildFile ("outside.txt");
        home = root.getChildFile ("home");
    }

    void reset()
    {
        for (const auto& folder : { temporary, destination, home })
        {
            folder.deleteRecursively();
            folder.createDirectory();
        }

        outside.replaceWithText (outsideText);
        destination.getChildFile ("folder.zip").createDirectory();
        destination.getChildFile ("link.zip").deleteFile();
        outside.createSymbolicLink (destination.getChildFile ("link.zip"), true);
    }

    void check() const
    {
        const auto check = [] (bool holds, const char* what)
        {
            if (! holds)
            {
                std::fprintf (stderr, "Pack fuzzer: %s\n", what);
                std::abort();
            }
        };

        check (temporary.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty(),
               "a temporary file was left");
        check (destination.findChildFiles (juce::File::findFiles, true, "*.partial").isEmpty(),
               "a partial file was left");
        check (outside.loadFileAsString() == outsideText, "the file behind a link was written");
    }
};

Fixture& fixture()
{
    static auto* instance = new Fixture();
    return *instance;
}

struct Run
{
    juce::uint32 clock = 1000;
    std::deque<juce::String> dialogs;
    std::deque<std::function<void()>> posted;
    std::deque<std::function<void()>> work;
    std::unique_ptr<PackTransfers> transfers;

    Run()
    {
        PackTransfers::Environment env;
        env.services.now = [this] { return clock; };
        env.services.send = [] (const FlowReply& reply) { juce::JSON::toString (reply.payload, true); };
        env.launchDialog = [this] (const juce::String& id, juce::FileChooser&) { dialogs.push_back (id); };
        env.services.post = [this] (std::function<void()> step)
        {
            posted.push_back (
                [this, step = std::move (step)]
                {
                    if (transfers != nullptr)
                        step();
                });
        };
        env.services.launch = [] (DesktopAction, const juce::String&) { return true; };
        env.services.startWorker = [this] (BackgroundWorkers::Kind, std::function<void (const StopFlag&)> job)
        {
            // The step's outcome is posted by the step itself, and runs only while the transfers live.
            work.push_back ([job = std::move (job)] { job (StopFlag()); });
            return true;
        };
        env.temporaryFolder = [] { return fixture().temporary; };
        env.libraryFolder = [] { return fixture().home.getChildFile ("Music/Ruvo"); };
        env.lastPackFolderFile = [] { return fixture().home.getChildFile (".config/Ruvo/last-pack-folder.txt"); };
        transfers = std::make_unique<PackTransfers> (std::move (env));
    }

    void settle()
    {
        for (int i = 0; i < 1000 && ! posted.empty(); ++i)
        {
            auto step = std::move (posted.front());
            posted.pop_front();
            step();
        }
    }

    void finish()
    {
        while (! work.empty())
        {
            auto job = std::move (work.front());
            work.pop_front();
            job();
        }
    }

    /** The editor's entry and dispatcher, for the pack messages. */
    void page (const juce::String& text)
    {
        const auto message = ruvo::readJson ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }).value_or (juce::var());

        if (! message.isObject())
            return;

        routePackMessage (*transfers, message.getProperty ("type", "").toString(),
                          message.getProperty ("payload", juce::var()));
    }

    void steer (const juce::String& line)
    {
        const auto word = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

        if ((word == "choose" || word == "cancel") && ! dialogs.empty())
        {
            const auto id = dialogs.front();
            dialogs.pop_front();
            const auto name = juce::File::createLegalFileName (rest);
            transfers->dialogReturned (
                id, word == "choose" && name.isNotEmpty() ? fixture().destination.getChildFile (name) : juce::File());
        }
        else if (word == "tick")
        {
            clock += (juce::uint32) rest.getLargeIntValue();
        }
        else if (word == "settle")
        {
            settle();
        }
        else if (word == "finish")
        {
            finish();
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The state machine asserts that it runs on the message thread: this one is.
    juce::MessageManager::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The page's text reaches the editor decoded from JSON, so always as valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return -1;

    fixture().reset();

    {
        Run run;
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

        for (const auto& line : juce::StringArray::fromLines (text))
        {
            if (line.startsWithChar ('{'))
                run.page (line);
            else
                run.steer (line);
        }

        // The editor closes: what is running finishes, the rest is discarded.
        run.settle();
        run.finish();
        run.settle();
        run.transfers.reset();
        run.posted.clear(); // the editor's posts die with it
    }

    fixture().check();
    return 0;
}
