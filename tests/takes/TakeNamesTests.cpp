/*
 * Pins down which addresses count as audio URLs, how requested names become identifiers and file
 * name stems, and where takes are kept. The first tests are plain tables of strings; those on the
 * TakeFolders fixture touch the disk, inside a temporary home. The stem tests build on each other:
 * the table fixes which characters survive, then the long names are cut, given their suffixes and
 * created as real files.
 */
#include "TakeTestSupport.h"

#include "takes/AudioUrl.h"
#include "takes/LibraryFolder.h"
#include "takes/TakeNames.h"

#include <gtest/gtest.h>

namespace
{
TEST (AudioUrl, AllowsOnlyHttpsAndLocalhostPrefixes)
{
    const struct
    {
        const char* address;
        bool allowed;
    } cases[] = {
        { "https://cdn.ruvo.example/takes/1.wav", true },
        { "https://", true },
        { "http://localhost", true },
        { "http://localhost:5173/take.wav", true },
        { "http://localhost/take.wav", true },
        { "http://localhost.evil.example/take.wav", false }, // localhost must end the host
        { "http://localhost@127.0.0.1:5173/take.wav", false },
        { "http://localhostevil/take.wav", false },
        { "http://localhost?x=1", false },
        { "https://localhost@cdn.ruvo.example/take.wav", true }, // https may name any host
        { "HTTPS://cdn.ruvo.example/take.wav", false },
        { "Https://cdn.ruvo.example/take.wav", false },
        { "http://LOCALHOST:5173/take.wav", false },
        { "http://127.0.0.1:5173/take.wav", false },
        { "http://cdn.ruvo.example/take.wav", false },
        { "ftp://cdn.ruvo.example/take.wav", false },
        { "file:///home/user/take.wav", false },
        { " https://cdn.ruvo.example/take.wav", false },
        { "https:/cdn.ruvo.example", false },
        { "javascript:alert(1)", false },
        { "//cdn.ruvo.example/take.wav", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (isAllowedAudioUrl (c.address), c.allowed);
    }
}

TEST (TakeNames, IdentifierKeepsLowerCaseLettersDigitsAndHyphens)
{
    // Characters outside the set are dropped, not replaced or lowered, so "Take-01" loses its T.
    // Different requests can therefore share an identifier: "ABC" and "" both give the empty one.
    const struct
    {
        const char* requested;
        const char* identifier;
    } cases[] = {
        { "Take-01", "ake-01" },
        { "ABC", "" },
        { "", "" },
        { "take-2024-06-01", "take-2024-06-01" },
        { "../../etc/passwd", "etcpasswd" },
        { "a b_c.d/e\\f", "abcdef" },
        { "caf\xc3\xa9-1", "caf-1" }, // accented letters are not ASCII
        { "x\ny\tz", "xyz" },
        { "---", "---" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        // The request goes through fromUTF8 because one row holds the two-byte letter C3 A9, which
        // must arrive as a single character.
        EXPECT_EQ (takeIdentifier (juce::String::fromUTF8 (c.requested)), juce::String (c.identifier));
    }

    // An identifier longer than a file name can hold is cut as stems are.
    EXPECT_EQ (takeIdentifier (juce::String::repeatedString ("k", 300)),
               juce::String::repeatedString ("k", maxFileNameStemBytes));
}

TEST (TakeNames, StemIsALegalFileNameWithoutPathOrReservedCharacters)
{
    // The row with control characters is split into several literals because a hex escape takes
    // every hex digit that follows: "\x01b" would be the single character 0x1B.
    const struct
    {
        const char* requested;
        const char* stem;
    } cases[] = {
        { "Night Drive", "Night Drive" },
        { "a/b\\c", "abc" },
        { "what? *now* <x> \"y\" |z|: done", "what now x y z done" },
        { "../secret", "..secret" },
        { "Take.v2", "Take.v2" },
        // Nothing left that names a file of its own: the mend. Anything else stays as the
        // framework's legal name makes it, dots and "~" included: it only names a child of the
        // destination folder.
        { "", "Ruvo take" },
        { "???", "Ruvo take" },
        { "///", "Ruvo take" },
        { "   ", "Ruvo take" },
        { ".", "Ruvo take" },
        { "..", "Ruvo take" },
        { ".hidden", ".hidden" },
        { "...", "..." },
        { " . .x", " . .x" },
        { "~decoded", "~decoded" },
        { "~/x", "~x" },
        // Control characters leave names.
        { "a\x01"
          "b\x1f"
          "\x7f"
          "\tc\nd",
          "abcd" },
        { "\x7f", "Ruvo take" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        EXPECT_EQ (fileNameStem (c.requested), juce::String (c.stem));
    }

    // Long names are cut to a length every file system takes.
    EXPECT_LE (fileNameStem (juce::String::repeatedString ("x", 500)).length(), 128);
}

// The framework builds a new fixture for each test, so no test sees folders or files left by
// another.
class TakeFolders : public ruvo::test::TempHomeTest
{
};

TEST_F (TakeFolders, LongStemsInAnyScriptFitOneFileNameWithNumberExtensionAndTemporarySuffix)
{
    // In UTF-8 these are 600, 400, 281 and 500 bytes long. The 101 letters in the third row put
    // every later character boundary at an odd byte count, so a cut at an even count would split a
    // letter.
    const struct
    {
        const char* name;
        juce::String requested;
    } cases[] = {
        { "200 CJK characters", juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 200) },
        { "100 emoji", juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 100) },
        { "ASCII then two-byte letters", juce::String::repeatedString ("a", 101) +
                                             juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 90) },
        { "500 ASCII letters", juce::String::repeatedString ("x", 500) },
    };

    const auto folder = home().getChildFile ("names");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stem = fileNameStem (c.requested);
        const auto legal = juce::File::createLegalFileName (c.requested);

        EXPECT_LE ((int) stem.getNumBytesAsUTF8(), maxFileNameStemBytes);
        // A code point has at most four bytes, so stopping before one that does not fit wastes
        // three bytes at most. A stem shorter than that lost more than it had to.
        if (legal.getNumBytesAsUTF8() > (size_t) maxFileNameStemBytes) // cut no more than needed
            EXPECT_GT ((int) stem.getNumBytesAsUTF8(), maxFileNameStemBytes - 4);
        else
            EXPECT_EQ (stem, legal);
        EXPECT_TRUE (legal.startsWith (stem)); // whole code points, from the front
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (stem.toRawUTF8(), -1));

        // The longest name the flows make from it: a bracketed number, the extension and a
        // temporary suffix; the system itself must take it.
        const auto longest = stem + " (99999)" + ".flac" + juce::String::repeatedString ("t", 40);
        // Linux file systems commonly limit a name to 255 bytes. The number, extension and suffix
        // add 8 + 5 + 40 = 53, which leaves 202 for the stem.
        ASSERT_LE ((int) longest.getNumBytesAsUTF8(), 255);
        const auto file = folder.getChildFile (longest);
        EXPECT_TRUE (file.create().wasOk()) << longest.getNumBytesAsUTF8() << " bytes";
        EXPECT_TRUE (file.existsAsFile());

        // Writing the first file takes the plain name, so the second call has to add a number, and
        // that longer name must be creatable as well.
        const auto first = uniqueFileIn (folder, stem, ".wav");
        EXPECT_TRUE (first.replaceWithText ("x"));
        EXPECT_TRUE (uniqueFileIn (folder, stem, ".wav").create().wasOk());
    }
}

TEST_F (TakeFolders, LibraryFolderIsRuvoInTheMusicFolderAndIsNotCreated)
{
    EXPECT_EQ (libraryFolder(), home().getChildFile ("Music/Ruvo"));
    EXPECT_EQ (takesFolder(), home().getChildFile ("Music/Ruvo/.takes"));
    // Checked after both calls, so it also fails if asking for the takes folder creates its
    // parent.
    EXPECT_FALSE (libraryFolder().exists());
}

TEST_F (TakeFolders, LibraryFolderFollowsTheXdgMusicFolder)
{
    // JUCE uses the folder named in user-dirs.dirs only if it exists, otherwise it falls back to
    // the default; so Tunes has to be made first.
    home().getChildFile ("Tunes").createDirectory();
    home().getChildFile (".config/user-dirs.dirs").create();
    home().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");

    EXPECT_EQ (libraryFolder(), home().getChildFile ("Tunes/Ruvo"));
}

TEST_F (TakeFolders, UniqueNamesNeverReuseAnExistingFile)
{
    const auto folder = libraryFolder();
    folder.createDirectory();

    // Each name returned is then created, which forces the next call onward. Numbering starts at
    // 2, since the plain name counts as the first.
    EXPECT_EQ (uniqueFileIn (folder, "Night", ".wav").getFileName(), "Night.wav");

    folder.getChildFile ("Night.wav").create();
    EXPECT_EQ (uniqueFileIn (folder, "Night", ".wav").getFileName(), "Night(2).wav");

    folder.getChildFile ("Night(2).wav").create();
    EXPECT_EQ (uniqueFileIn (folder, "Night", ".wav").getFileName(), "Night(3).wav");

    // Another extension is another name.
    EXPECT_EQ (uniqueFileIn (folder, "Night", ".flac").getFileName(), "Night.flac");
}
} // namespace
