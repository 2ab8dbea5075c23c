// The editor's handlers of the sound-pack subsystem; they forward to the transfer state machine
// in packs/, and hand it the flow services, the save dialog and the folders.
#include "plugin/RuvoEditor.h"

#include "packs/PackFolderMemory.h"
#include "plugin/AppDataFolder.h"
#include "takes/LibraryFolder.h"

void RuvoEditor::revealLibrary()
{
    const auto folder = libraryFolder();
    folder.createDirectory();

    if (folder.isDirectory())
        flowServices.launch (DesktopAction::openFile, folder.getFullPathName());
}

PackTransfers::Environment RuvoEditor::packEnvironment()
{
    using Self = juce::Component::SafePointer<RuvoEditor>;

    PackTransfers::Environment env;
    env.services = flowServices;

    env.launchDialog = [this] (const juce::String& id, juce::FileChooser& chooser)
    {
        chooser.launchAsync (PackTransfers::dialogFlags,
                             [self = Self (this), id] (const juce::FileChooser& done)
                             {
                                 if (auto* editor = self.getComponent())
                                     editor->packTransfers.dialogReturned (id, done.getResult());
                             });
    };

    env.temporaryFolder = [] { return juce::File::getSpecialLocation (juce::File::tempDirectory); };
    env.libraryFolder = [] { return libraryFolder(); };
    env.lastPackFolderFile = [] { return PackFolderMemory::lastPackFolderFile (appDataFolder()); };
    return env;
}
