/*
 * Moves a finished file from a hidden staging folder to its final name. A caller creates a
 * StagingFolder in the destination, writes its output there, then calls placeUnderFreeName,
 * placeIfFree or replaceWith while that object is still alive, because its destructor deletes
 * whatever was not moved. The first two go through placeExclusively, which reports a taken name
 * separately from a failure, so that placeUnderFreeName can go on to the next numbered name. Only
 * replaceWith overwrites an existing file.
 */
#include "flow/FilePlacement.h"

#include "flow/LeftoversSweep.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Far beyond any folder a user keeps by hand; stops a loop on a folder that refuses every name.
constexpr int maxCandidates = 100000;

enum class Placed
{
    done,
    nameTaken,
    failed
};

// Errors read as "this call does not work here", which send placeExclusively on to its next
// method; EPERM is what link() gives on a file system without hard links. Others, such as ENOSPC
// or EACCES, end the attempt.
bool isUnsupported (int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

/** Last resort for file systems without renameat2 flags or hard links: claim the name with an
    exclusively created empty file, then rename the complete file over that placeholder of ours. */
Placed placeThroughPlaceholder (const char* from, const char* to)
{
    const auto fd = ::open (to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return errno == EEXIST ? Placed::nameTaken : Placed::failed;

    ::close (fd);

    // If the rename fails, the placeholder is removed again, so no empty file stays under the
    // final name.
    if (::rename (from, to) == 0)
        return Placed::done;

    ::unlink (to);
    return Placed::failed;
}

Placed placeExclusively (const juce::File& staged, const juce::File& target)
{
    const auto from = staged.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();

    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Placed::done;

    if (errno == EEXIST)
        return Placed::nameTaken;

    if (! isUnsupported (errno))
        return Placed::failed;

    // link() fails with EEXIST instead of replacing, so it claims the name and fills it at once.
    // Until the unlink, both names refer to the same data.
    if (::link (from.c_str(), to.c_str()) == 0)
    {
        ::unlink (from.c_str());
        return Placed::done;
    }

    if (errno == EEXIST)
        return Placed::nameTaken;

    if (! isUnsupported (errno))
        return Placed::failed;

    return placeThroughPlaceholder (from.c_str(), to.c_str());
}
} // namespace

std::optional<juce::File> childOf (const juce::File& folder, const juce::String& name)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return std::nullopt;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return std::nullopt;

    const juce::File child (folder.getFullPathName() + "/" + name);

    // Checked again on the finished File, whose path the framework may have normalised: the name
    // must have added exactly one level.
    if (! child.isAChildOf (folder) || child.getParentDirectory() != folder)
        return std::nullopt;

    return child;
}

StagingFolder::StagingFolder (const juce::File& destinationFolder)
{
    // The result is not checked: if the folder cannot be made, mkdtemp fails too and isValid()
    // stays false.
    destinationFolder.createDirectory();
    LeftoversSweep::sweepOnce (destinationFolder);
    // mkdtemp writes the chosen characters over the X's, so this must be a writable string;
    // afterwards it holds the real path.
    auto pattern = destinationFolder.getChildFile (".ruvo-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (juce::String (pattern));
}

StagingFolder::~StagingFolder()
{
    // A file already placed has left the folder by now, so only unplaced output is deleted.
    if (isValid())
        folder.deleteRecursively();
}

juce::File StagingFolder::fileWithExtension (const juce::String& extension) const
{
    // A short name of its own: a long stem must not make the staged file fail a name limit.
    return folder.getChildFile ("output" + extension);
}

juce::String candidateName (const juce::String& stem, const juce::String& extension, int n)
{
    return n <= 1 ? stem + extension : stem + " (" + juce::String (n) + ")" + extension;
}

juce::String siblingCandidateName (const juce::String& stem, const juce::String& extension, int n)
{
    if (n <= 1)
        return stem + extension;

    auto base = stem;
    auto start = 1;

    if (stem.trim().endsWithChar (')'))
    {
        // An opening bracket at index 0 does not count, since the base would be empty: "(2)" is
        // followed by "(2)(2)".
        const auto open = stem.lastIndexOfChar ('(');
        const auto close = stem.lastIndexOfChar (')');

        // At most nine digits: the count goes on in an int.
        if (open > 0 && close > open && close - open - 1 <= 9 &&
            stem.substring (open + 1, close).containsOnly ("0123456789"))
        {
            start = stem.substring (open + 1, close).getIntValue();
            base = stem.substring (0, open);
        }
    }

    // For "x(2)" and n = 2, start is 2 and base is "x", giving 2 + 2 - 1 = 3 and "x(3)". For plain
    // "x", start is 1, giving "x(2)".
    return base + "(" + juce::String (start + n - 1) + ")" + extension;
}

std::optional<juce::File> placeUnderFreeName (const juce::File& staged, const juce::File& folder,
                                              const juce::String& stem, const juce::String& extension,
                                              juce::File* lastTried)
{
    for (int n = 1; n <= maxCandidates; ++n)
    {
        const auto target = childOf (folder, siblingCandidateName (stem, extension, n));

        if (! target)
            return std::nullopt;

        // Set before the attempt, so after a failure it names the file that could not be placed;
        // it stays untouched if the first name is refused.
        if (lastTried != nullptr)
            *lastTried = *target;

        switch (placeExclusively (staged, *target))
        {
        case Placed::done:
            return *target;
        case Placed::nameTaken:
            // Continues the for loop, not the switch: another file has this name, so the next
            // number is tried.
            continue;
        case Placed::failed:
            return std::nullopt;
        }
    }

    return std::nullopt;
}

bool replaceWith (const juce::File& staged, const juce::File& target)
{
    return std::rename (staged.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

bool placeIfFree (const juce::File& staged, const juce::File& target)
{
    return placeExclusively (staged, target) == Placed::done;
}
