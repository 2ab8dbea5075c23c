// Placing finished files: names taken and filled in one step, never overwriting.
#include "takes/TakeTestSupport.h"

#include "flow/FilePlacement.h"

#include <gtest/gtest.h>

#include <thread>

using ruvo::test::TempFolder;

namespace
{
// Writes the text to the staging folder's path for .wav. That path is the same on each call, so
// staging again in one folder replaces a file that is still there.
juce::File stage (const StagingFolder& staging, const juce::String& content)
{
    const auto file = staging.fileWithExtension (".wav");
    EXPECT_TRUE (file.replaceWithText (content));
    return file;
}

TEST (FilePlacement, CandidateNames)
{
    // The first candidate is the bare name, and from the second on the number follows after a
    // space.
    EXPECT_EQ (candidateName ("Loop A", ".wav", 1), "Loop A.wav");
    EXPECT_EQ (candidateName ("Loop A", ".wav", 2), "Loop A (2).wav");
    // A number already in the stem is kept as plain text here, unlike in siblingCandidateName,
    // which counts on from it.
    EXPECT_EQ (candidateName ("x (2)", ".flac", 3), "x (2) (3).flac");
}

TEST (FilePlacement, SiblingNamesCountAsTheFrameworkDoes)
{
    // Counting goes on from a bracketed number at the end of the stem: "x(7)" with n = 3 gives 7 +
    // 3 - 1 = 9. Brackets without a number, or with nothing in front of them, are ordinary text
    // and get a new number appended.
    const struct
    {
        const char* stem;
        int n;
        const char* name;
    } cases[] = {
        { "Night", 1, "Night.wav" }, { "Night", 2, "Night(2).wav" }, { "Night", 3, "Night(3).wav" },
        { "x(2)", 2, "x(3).wav" },   { "x(7)", 3, "x(9).wav" },      { "a (b)", 2, "a (b)(2).wav" },
        { "(4)", 2, "(4)(2).wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stem);
        EXPECT_EQ (siblingCandidateName (c.stem, ".wav", c.n), c.name);

        // The same name the framework would pick with the earlier candidates taken.
        TempFolder temp;
        // Creates candidates 1 to n - 1, so the framework has to arrive at the nth. For "x(7)" and
        // n = 3, x(7).wav and x(8).wav exist and x(9).wav is the answer.
        for (int k = 1; k < c.n; ++k)
            temp.get().getChildFile (siblingCandidateName (c.stem, ".wav", k)).create();

        EXPECT_EQ (temp.get().getChildFile (juce::String (c.stem) + ".wav").getNonexistentSibling (true).getFileName(),
                   c.name);
    }
}

TEST (FilePlacement, TakesTheFirstFreeNameAndLeavesExistingFilesAlone)
{
    TempFolder temp;
    const auto folder = temp.get();
    folder.getChildFile ("a.wav").replaceWithText ("old 1");
    // A folder takes up a name just as a file does, so this one must be skipped as well and the
    // first free name is a(4).wav.
    folder.getChildFile ("a(2).wav").createDirectory();
    folder.getChildFile ("a(3).wav").replaceWithText ("old 3");

    const StagingFolder staging (folder);
    ASSERT_TRUE (staging.isValid());
    const auto staged = stage (staging, "new");

    const auto placed = placeUnderFreeName (staged, folder, "a", ".wav");
    ASSERT_TRUE (placed.has_value());
    EXPECT_EQ (*placed, folder.getChildFile ("a(4).wav"));
    EXPECT_EQ (placed->loadFileAsString(), "new");
    // The staged file is moved, not copied, so nothing stays behind under its old path.
    EXPECT_FALSE (staged.exists());
    EXPECT_EQ (folder.getChildFile ("a.wav").loadFileAsString(), "old 1");
    EXPECT_EQ (folder.getChildFile ("a(3).wav").loadFileAsString(), "old 3");
}

TEST (FilePlacement, ReplacingAndPlacingOnlyIfFree)
{
    TempFolder temp;
    const auto folder = temp.get();
    const auto target = folder.getChildFile ("take.wav");
    target.replaceWithText ("old");

    const StagingFolder staging (folder);
    // The target exists, so placing is refused and both files are left as they were.
    EXPECT_FALSE (placeIfFree (stage (staging, "new"), target));
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_TRUE (staging.fileWithExtension (".wav").existsAsFile());

    // Uses the staged file that the refused call above left in place; this is the call that may
    // overwrite.
    EXPECT_TRUE (replaceWith (staging.fileWithExtension (".wav"), target));
    EXPECT_EQ (target.loadFileAsString(), "new");

    EXPECT_TRUE (placeIfFree (stage (staging, "free"), folder.getChildFile ("other.wav")));
    EXPECT_EQ (folder.getChildFile ("other.wav").loadFileAsString(), "free");

    // Failing to place (no such folder) keeps the staged file for the caller.
    const auto staged = stage (staging, "kept");
    // Placing does not create a missing parent folder. It fails, and so does the search for a free
    // name, which must give up instead of trying number after number.
    EXPECT_FALSE (placeIfFree (staged, folder.getChildFile ("missing/x.wav")));
    EXPECT_FALSE (placeUnderFreeName (staged, folder.getChildFile ("missing"), "x", ".wav").has_value());
    // One staged file went through both failed calls, so its content shows that neither moved nor
    // emptied it.
    EXPECT_EQ (staged.loadFileAsString(), "kept");
}

TEST (FilePlacement, TheStagingFolderIsPrivateAndGoesWithItsContents)
{
    TempFolder temp;
    // Declared outside the block so that the path can still be checked once the staging folder's
    // destructor has run.
    juce::File inside;

    {
        // None of the three nested folders exists yet, so the constructor has to create the whole
        // chain.
        const StagingFolder staging (temp.get().getChildFile ("made/on/demand"));
        ASSERT_TRUE (staging.isValid());
        inside = stage (staging, "partial");
        EXPECT_TRUE (inside.getParentDirectory().getFileName().startsWith (".ruvo-"));
        EXPECT_EQ (inside.getParentDirectory().getParentDirectory(), temp.get().getChildFile ("made/on/demand"));
    }

    // The staged file was never placed, so it has to go along with the folder.
    EXPECT_FALSE (inside.exists());
    EXPECT_FALSE (inside.getParentDirectory().exists());

    const juce::File plainFile (temp.get().getChildFile ("file"));
    plainFile.replaceWithText ("x");
    // A folder cannot be made beneath a plain file. The failure shows in isValid, which callers
    // have to ask before staging anything.
    EXPECT_FALSE (StagingFolder (plainFile).isValid());
}

TEST (FilePlacement, ManyPlacersOfOneNameAtOnceEachGetTheirOwnFile)
{
    TempFolder temp;
    const auto folder = temp.get();
    constexpr int placers = 24;
    // Sized in advance with one slot per thread, so each thread writes only its own element and no
    // lock is needed.
    std::vector<std::optional<juce::File>> placed (placers);
    std::vector<std::thread> threads;

    for (int i = 0; i < placers; ++i)
        threads.emplace_back (
            [&, i]
            {
                // Every thread has its own staging folder inside the shared target, so the only
                // thing they compete for is the final name.
                const StagingFolder staging (folder);
                const auto staged = staging.fileWithExtension (".wav");
                // The thread's number is the content, which lets the check below notice a file
                // that another thread has overwritten.
                staged.replaceWithText (juce::String (i));
                placed[(size_t) i] = placeUnderFreeName (staged, folder, "same", ".wav");
            });

    for (auto& thread : threads)
        thread.join();

    juce::StringArray names;

    for (int i = 0; i < placers; ++i)
    {
        ASSERT_TRUE (placed[(size_t) i].has_value());
        EXPECT_EQ (placed[(size_t) i]->loadFileAsString(), juce::String (i));
        names.addIfNotAlreadyThere (placed[(size_t) i]->getFileName());
    }

    // Duplicates are not added to the list, so 24 entries mean 24 different names.
    EXPECT_EQ (names.size(), placers);
    // Folders are counted too, so exactly 24 entries also show that every thread's staging folder
    // is gone.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), placers);
}
} // namespace

namespace
{
// An output is the folder's own child whatever the name spells; names that are no child fail.
TEST (FilePlacement, ChildOfIsTheFoldersOwnChildOrNothing)
{
    const juce::File folder ("/home/u/Music/Ruvo");
    // Names starting with a tilde matter because the framework takes such a path as absolute and
    // expands it to a home folder. Names made only of dots, names with a slash and names with
    // control characters must give nothing, while a backslash is an ordinary character here.
    const struct
    {
        const char* name;
        const char* path; // nullptr: no child
    } cases[] = {
        { "Loop.wav", "/home/u/Music/Ruvo/Loop.wav" },
        { "~decoded.wav", "/home/u/Music/Ruvo/~decoded.wav" },
        { "~", "/home/u/Music/Ruvo/~" },
        { ".hidden.mp3", "/home/u/Music/Ruvo/.hidden.mp3" },
        { "....wav", "/home/u/Music/Ruvo/....wav" },
        { "a\\b", "/home/u/Music/Ruvo/a\\b" },
        { "", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { "../x.wav", nullptr },
        { "/etc/passwd", nullptr },
        { "a/b", nullptr },
        { "a\nb", nullptr },
        { "a\x7f", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto child = childOf (folder, c.name);
        // An ASSERT, because the comparison below builds a string from the path, which is null in
        // the cases that expect no child.
        ASSERT_EQ (child.has_value(), c.path != nullptr);

        if (child)
        {
            EXPECT_EQ (child->getFullPathName(), juce::String (c.path));
        }
    }

    EXPECT_FALSE (childOf (juce::File(), "x").has_value());
}

TEST (FilePlacement, AStemEndingInAHugeBracketedNumberCountsOnWithoutOverflow)
{
    // 99999999999 is more than a 32-bit int can hold (2147483647), so the brackets are treated as
    // text and the second candidate gets its own (2).
    EXPECT_EQ (siblingCandidateName ("x(99999999999)", ".wav", 2), "x(99999999999)(2).wav");
}
} // namespace
