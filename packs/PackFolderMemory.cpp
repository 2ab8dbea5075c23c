#include "packs/PackFolderMemory.h"

namespace PackFolderMemory
{
juce::File lastPackFolderFile (const juce::File& appDataFolder)
{
    return appDataFolder.getChildFile ("last-pack-folder.txt");
}

juce::File startFolder (const juce::File& memoryFile, const juce::File& libraryFolder)
{
    const auto text = memoryFile.existsAsFile() ? memoryFile.loadFileAsString().trim() : juce::String();

    // Tested before a File is made of it: the framework asserts on a relative path.
    if (juce::File::isAbsolutePath (text))
        if (const juce::File remembered (text); remembered.isDirectory())
            return remembered;

    libraryFolder.createDirectory();
    return libraryFolder;
}

void remember (const juce::File& memoryFile, const juce::File& folder)
{
    memoryFile.getParentDirectory().createDirectory();
    memoryFile.replaceWithText (folder.getFullPathName());
}
} // namespace PackFolderMemory
