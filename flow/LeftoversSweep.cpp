#include "flow/LeftoversSweep.h"

#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace
{
bool isStagingFolderName (const juce::String& name)
{
    // mkdtemp's six characters after ".ruvo-".
    return name.length() == 12 && name.startsWith (".ruvo-");
}

bool isLeftoverFileName (const juce::String& name)
{
    // A pack's finishing copy is always of a ".zip" (any case, as the user typed it); other
    // programs' ".partial" downloads in the same folder (a pack or an update may go to the
    // downloads folder) are not ours to remove.
    return name.endsWithIgnoreCase (".zip.partial") || name.endsWith (".ruvo-download") ||
           (name.startsWith ("ruvo-pack-") && name.endsWith (".part"));
}

/** What a staging folder holds: nothing, or the one file a flow writes in it ("output.wav" and
    the like). A folder of someone else's that happens to have such a name holds other things
    and is left alone. */
bool holdsOnlyStagedOutput (const juce::File& folder)
{
    for (const auto& inside : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (inside.isDirectory() || ! inside.getFile().getFileNameWithoutExtension().equalsIgnoreCase ("output"))
            return false;

    return true;
}

juce::Time newestChange (const juce::File& entry)
{
    auto newest = entry.getLastModificationTime();

    if (entry.isDirectory())
        for (const auto& inside :
             juce::RangedDirectoryIterator (entry, false, "*", juce::File::findFilesAndDirectories))
            newest = juce::jmax (newest, inside.getModificationTime());

    return newest;
}

/** A pack's temporary file is in use while some process holds its lock. */
bool isLocked (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto locked = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    ::close (fd);
    return locked;
}
} // namespace

namespace LeftoversSweep
{
int sweep (const juce::File& folder, juce::RelativeTime maxAge, juce::Time now)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();

        // Links are never ours: a staging folder and our files are made as real ones.
        if (file.isSymbolicLink())
            continue;

        const auto stagingFolder = entry.isDirectory() && isStagingFolderName (name) && holdsOnlyStagedOutput (file);
        const auto leftoverFile = ! entry.isDirectory() && isLeftoverFileName (name);

        if ((! stagingFolder && ! leftoverFile) || now - newestChange (file) < maxAge)
            continue;

        if (leftoverFile && name.endsWith (".part") && isLocked (file))
            continue;

        if (stagingFolder ? file.deleteRecursively (false) : file.deleteFile())
            ++removed;
    }

    return removed;
}

void sweepOnce (const juce::File& folder)
{
    static std::mutex lock;
    static auto* swept = new std::set<juce::String>(); // never destroyed: workers may sweep late

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! swept->insert (folder.getFullPathName()).second)
            return;
    }

    sweep (folder, leftoverAge, juce::Time::getCurrentTime());
}

void markInUse (int fd) { ::flock (fd, LOCK_EX | LOCK_NB); }
} // namespace LeftoversSweep
