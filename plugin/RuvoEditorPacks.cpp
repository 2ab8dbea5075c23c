// The editor's handlers of the sound-pack subsystem; they forward to the transfer state machine
// in packs/, and hand it the page, the clock, the save dialog and the workers.
#include "plugin/RuvoEditor.h"

#include "flow/BackgroundWorkers.h"
#include "flow/DesktopLauncher.h"
#include "flow/PostToEditor.h"
#include "packs/PackFolderMemory.h"
#include "plugin/AppDataFolder.h"
#include "plugin/MessageProtocol.h"
#include "takes/LibraryFolder.h"

void RuvoEditor::packBegin (const juce::var& payload) { packTransfers.packBegin (payload); }

void RuvoEditor::packChunk (const juce::var& payload) { packTransfers.packChunk (payload); }

void RuvoEditor::packEnd (const juce::String& id) { packTransfers.packEnd (id); }

void RuvoEditor::packAbort (const juce::String& id, const juce::String& reason)
{
    packTransfers.packAbort (id, reason);
}

void RuvoEditor::revealLibrary()
{
    const auto folder = libraryFolder();
    folder.createDirectory();

    if (folder.isDirectory())
        DesktopLauncher::openFile (folder);
}

PackTransfers::Environment RuvoEditor::packEnvironment()
{
    using Self = juce::Component::SafePointer<RuvoEditor>;

    PackTransfers::Environment env;
    env.now = [] { return juce::Time::getMillisecondCounter(); };
    env.send = [this] (const juce::String& type, const juce::var& payload) { sendToUI (makeMessage (type, payload)); };

    env.launchDialog = [this] (const juce::String& id, juce::FileChooser& chooser)
    {
        chooser.launchAsync (PackTransfers::dialogFlags,
                             [self = Self (this), id] (const juce::FileChooser& done)
                             {
                                 if (auto* editor = self.getComponent())
                                     editor->packTransfers.dialogReturned (id, done.getResult());
                             });
    };

    env.post = [this] (std::function<void()> step)
    { postToEditor (Self (this), [step = std::move (step)] (RuvoEditor&) { step(); }); };

    env.runInBackground = [this] (auto work, auto done)
    {
        return BackgroundWorkers::launch (BackgroundWorkers::Kind::packFinish,
                                          [self = Self (this), work = std::move (work),
                                           done = std::move (done)] (const BackgroundWorkers::StopFlag& stop)
                                          {
                                              const auto ok = work (stop);
                                              postToEditor (self, [done, ok] (RuvoEditor&) { done (ok); });
                                          });
    };

    env.temporaryFolder = [] { return juce::File::getSpecialLocation (juce::File::tempDirectory); };
    env.libraryFolder = [] { return libraryFolder(); };
    env.lastPackFolderFile = [] { return PackFolderMemory::lastPackFolderFile (appDataFolder()); };
    return env;
}
