#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Finished files are written out of sight and moved into place in one step, so that no file
    under a final name is ever partial, a take's old file survives a failed export, and two
    workers choosing the same name at once never overwrite each other. Worker threads.
*/

/** `folder`'s own child named `name`: the folder's path, "/" and the name, never a path the name
    spells (to the framework's getChildFile "~x" is a home folder and "/x" the root's child).
    Nothing when the name is empty, "." or "..", holds a '/' or a control character, or the
    result is not inside the folder (File::isAChildOf). Pure; any thread. */
std::optional<juce::File> childOf (const juce::File& folder, const juce::String& name);

/** A private folder ("<folder>/.ruvo-XXXXXX", mode 0700) made with mkdtemp inside the
    destination folder, so its file can be renamed into place on the same file system. The
    folder and whatever is left in it are removed when this goes. */
class StagingFolder
{
public:
    /** Creates the folder's parent as needed; isValid() is false when nothing could be made. */
    explicit StagingFolder (const juce::File& destinationFolder);
    ~StagingFolder();

    bool isValid() const { return folder != juce::File(); }

    /** A file inside the private folder that does not exist yet, so a writer starts on a fresh
        file whatever it does with an existing one. `extension` includes the dot. */
    juce::File fileWithExtension (const juce::String& extension) const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (StagingFolder)
};

/** The n-th name tried for stem + extension: n = 1 is "stem.ext", then "stem (2).ext",
    "stem (3).ext" and so on. `extension` includes the dot. Pure. */
juce::String candidateName (const juce::String& stem, const juce::String& extension, int n);

/** The n-th name tried for a saved or exported file, by the framework's sibling rule
    (File::getNonexistentSibling with brackets): n = 1 is "stem.ext", then "stem(2).ext",
    "stem(3).ext"; a stem that already ends in a bracketed number counts on from it, so "x(2)"
    goes on with "x(3)". `extension` includes the dot. Pure. */
juce::String siblingCandidateName (const juce::String& stem, const juce::String& extension, int n);

/** Moves the complete file `staged` to the first free sibling candidate name in `folder`, taking the
    name and filling it in one step (renameat2 with RENAME_NOREPLACE; a hard link where that is
    not offered; else an exclusively created placeholder replaced by rename), so an existing
    file is never overwritten. The placed file, or nothing (then `staged` is left as it was).
    When given, `lastTried` receives the last name tried, the one a failure is about. */
std::optional<juce::File> placeUnderFreeName (const juce::File& staged, const juce::File& folder,
                                              const juce::String& stem, const juce::String& extension,
                                              juce::File* lastTried = nullptr);

/** Moves the complete file `staged` over `target` in one step (rename), replacing an older
    file there: readers see the old file or the new one, never a mix. False on failure, and
    then both files are as they were. */
bool replaceWith (const juce::File& staged, const juce::File& target);

/** Places `staged` under `target`'s name only if that name is free; false if it exists (or on
    any other failure), and then `staged` is left as it was. */
bool placeIfFree (const juce::File& staged, const juce::File& target);
