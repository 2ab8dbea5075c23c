#include "takes/DragCopy.h"

#include "flow/FilePlacement.h"
#include "flow/PayloadText.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeNames.h"

namespace
{
// A take dragged again and again with changed content gets at most this many named copies.
constexpr int maxCopies = 10000;

/** The whole file, every write checked. Not File::copyFileTo: it ignores failed writes and
    reports a short copy (a full disk, say) as complete. */
bool copyWhole (const juce::File& from, const juce::File& to)
{
    juce::FileInputStream in (from);
    juce::FileOutputStream out (to);

    if (! in.openedOk() || ! out.openedOk())
        return false;

    juce::HeapBlock<char> block (65536);

    for (;;)
    {
        const auto count = in.read (block.get(), 65536);

        if (count < 0)
            return false;

        if (count == 0)
            break;

        if (! out.write (block.get(), (size_t) count))
            return false;
    }

    out.flush();
    return out.getStatus().wasOk() && in.isExhausted() && out.getPosition() == from.getSize();
}

std::optional<juce::File> namedCopy (const juce::File& take, const juce::String& name)
{
    const auto folder = libraryFolder();
    const auto extension = take.getFileExtension();
    const auto base = fileNameStem (name);
    std::optional<StagingFolder> staging;

    for (int n = 1; n <= maxCopies; ++n)
    {
        const auto child = childOf (folder, candidateName (base, extension, n));

        if (! child)
            return std::nullopt;

        const auto& candidate = *child;

        if (candidate.existsAsFile())
        {
            if (candidate.hasIdenticalContentTo (take))
                return candidate;

            continue;
        }

        if (candidate.exists() || candidate.isSymbolicLink())
            continue; // a folder of that name, or a link that leads nowhere

        if (! staging)
        {
            staging.emplace (folder);

            if (! staging->isValid() || ! copyWhole (take, staging->fileWithExtension (extension)))
                return std::nullopt;
        }

        const auto staged = staging->fileWithExtension (extension);

        if (placeIfFree (staged, candidate))
            return candidate;

        // Taken meanwhile by someone else: look at it again as an existing file. Any other
        // failure ends the drag.
        if (! candidate.existsAsFile() || ! staged.existsAsFile())
            return std::nullopt;

        --n;
    }

    return std::nullopt;
}
} // namespace

std::optional<juce::File> fileToDrag (const juce::String& path, const juce::String& name)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return std::nullopt;

    const juce::File file (path);

    if (! file.existsAsFile() || ! file.isAChildOf (libraryFolder()))
        return std::nullopt;

    if (file.getParentDirectory().getFileName() == ".takes" && name.isNotEmpty())
        return namedCopy (file, name);

    return file;
}

juce::String fileUri (const juce::File& file)
{
    static const char* hex = "0123456789ABCDEF";
    juce::String uri ("file://");
    const auto path = file.getFullPathName();

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        const auto unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';

        if (unreserved || c == '/')
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }

    return uri;
}

std::optional<juce::File> fileToDrag (const juce::var& payload)
{
    return fileToDrag (payload.getProperty ("path", "").toString(), payloadText (payload, "as"));
}
