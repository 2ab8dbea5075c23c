// "start-drag" through the page's entry: which file the web view is asked to drag out, and the
// named copies of takes in the library folder.
#include "FlowTestSupport.h"

#include "takes/DragCopy.h"

using namespace ruvo::test;

namespace
{
class DragFlow : public TakeFlowTest
{
protected:
    static juce::File makeFile (const juce::File& file, const juce::String& content)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    /** Sends "start-drag"; the URIs the web view was asked to drag, or nothing. */
    juce::StringArray drag (const juce::String& path, const juce::var& as)
    {
        drags.clear();
        auto payload = makeObject ({ { "path", path } });

        if (! as.isVoid())
            payload.getDynamicObject()->setProperty ("as", as);

        send ("start-drag", payload);
        return drags.empty() ? juce::StringArray() : drags.front();
    }
};

TEST_F (DragFlow, ATakeIsDraggedAsANamedCopyThatIsReusedWhileItsContentIsTheSame)
{
    const auto k1 = makeFile (takesFolder().getChildFile ("k1.wav"), "take one");
    const auto k2 = makeFile (takesFolder().getChildFile ("k2.wav"), "take two");
    const auto copy = libraryFolder().getChildFile ("Kick 808.wav");
    const auto second = libraryFolder().getChildFile ("Kick 808 (2).wav");

    EXPECT_EQ (drag (k1.getFullPathName(), "Kick: 808"), juce::StringArray (fileUri (copy)));
    EXPECT_EQ (copy.loadFileAsString(), "take one");

    // Dragged again: the same copy, not copied again.
    const auto modified = juce::Time (2001, 1, 1, 0, 0);
    copy.setLastModificationTime (modified);
    EXPECT_EQ (drag (k1.getFullPathName(), "Kick: 808"), juce::StringArray (fileUri (copy)));
    EXPECT_EQ (copy.getLastModificationTime(), modified);

    // Another take under the same name gets the next free copy; its own copy is reused later.
    EXPECT_EQ (drag (k2.getFullPathName(), "Kick: 808"), juce::StringArray (fileUri (second)));
    EXPECT_EQ (second.loadFileAsString(), "take two");
    EXPECT_EQ (drag (k2.getFullPathName(), "Kick: 808"), juce::StringArray (fileUri (second)));

    // A take re-exported with other content no longer matches its old copy.
    k1.replaceWithText ("take one, edited");
    EXPECT_EQ (drag (k1.getFullPathName(), "Kick: 808"),
               juce::StringArray (fileUri (libraryFolder().getChildFile ("Kick 808 (3).wav"))));

    EXPECT_EQ (k1.loadFileAsString(), "take one, edited");
    EXPECT_EQ (libraryContents(), juce::StringArray ({ ".takes", ".takes/k1.wav", ".takes/k2.wav", "Kick 808 (2).wav",
                                                       "Kick 808 (3).wav", "Kick 808.wav" }));
}

TEST_F (DragFlow, WhatMayBeDragged)
{
    const auto take = makeFile (takesFolder().getChildFile ("t.flac"), "flac take");
    const auto saved = makeFile (libraryFolder().getChildFile ("Loop A.wav"), "saved");
    const auto nested = makeFile (libraryFolder().getChildFile ("packs/one/x.wav"), "nested");
    const auto outside = makeFile (home().getChildFile ("Music/elsewhere.wav"), "outside");
    const auto lookalike = makeFile (home().getChildFile ("Music/Ruvo2/.takes/t.wav"), "lookalike");

    // Names a copy cannot take: a folder, and a link that leads nowhere.
    libraryFolder().getChildFile ("Folder.flac").createDirectory();
    ASSERT_TRUE (home().getChildFile ("nowhere").createSymbolicLink (libraryFolder().getChildFile ("Held.flac"), true));

    const struct
    {
        const char* what;
        juce::String path;
        juce::var as;
        juce::String dragged; // empty: no drag
    } cases[] = {
        { "a take without a name drags itself", take.getFullPathName(), "", fileUri (take) },
        { "a take with no name field drags itself", take.getFullPathName(), {}, fileUri (take) },
        { "a take's copy keeps its extension", take.getFullPathName(), "Bass/Line",
          fileUri (libraryFolder().getChildFile ("BassLine.flac")) },
        { "a copy's name held by a folder", take.getFullPathName(), "Folder",
          fileUri (libraryFolder().getChildFile ("Folder (2).flac")) },
        { "a copy's name held by a dangling link", take.getFullPathName(), "Held",
          fileUri (libraryFolder().getChildFile ("Held (2).flac")) },
        { "a library file drags itself", saved.getFullPathName(), "Other", fileUri (saved) },
        { "a file deeper in the library", nested.getFullPathName(), "", fileUri (nested) },
        { "outside the library", outside.getFullPathName(), "", {} },
        { "a folder of the same name prefix", lookalike.getFullPathName(), "x", {} },
        { "the library folder itself", libraryFolder().getFullPathName(), "", {} },
        { "a folder inside it", takesFolder().getFullPathName(), "", {} },
        { "a missing file", libraryFolder().getChildFile ("gone.wav").getFullPathName(), "", {} },
        { "a relative path", "Music/Ruvo/Loop A.wav", "", {} },
        { "a path climbing out", libraryFolder().getFullPathName() + "/../elsewhere.wav", "", {} },
        { "an empty path", "", "x", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (drag (c.path, c.as), c.dragged.isEmpty() ? juce::StringArray() : juce::StringArray (c.dragged));
    }

    EXPECT_FALSE (libraryFolder().getChildFile ("Other.wav").exists());
}

TEST_F (DragFlow, ACopyThatCannotBeWrittenStartsNoDragAndLeavesNothing)
{
    const auto take =
        makeFile (takesFolder().getChildFile ("big.wav"), juce::String::repeatedString ("0123456789", 30000));

    {
        const FileSizeLimit limit (64 * 1024);
        EXPECT_TRUE (drag (take.getFullPathName(), "Big").isEmpty());
    }

    EXPECT_EQ (libraryContents(), juce::StringArray ({ ".takes", ".takes/big.wav" }));
}

TEST (FileUri, EncodesEveryByteOutsideTheUnreservedSet)
{
    const struct
    {
        const char* path;
        const char* uri;
    } cases[] = {
        { "/home/u/Music/Ruvo/Kick 808.wav", "file:///home/u/Music/Ruvo/Kick%20808.wav" },
        { "/a/b#c?d%e.wav", "file:///a/b%23c%3Fd%25e.wav" },
        { "/a/Ünïcode/Кик.wav", "file:///a/%C3%9Cn%C3%AFcode/%D0%9A%D0%B8%D0%BA.wav" },
        { "/a/x~y_z-1.(2).wav", "file:///a/x~y_z-1.%282%29.wav" },
        { "/a/line\nbreak\r.wav", "file:///a/line%0Abreak%0D.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (fileUri (juce::File (juce::String::fromUTF8 (c.path))), c.uri);
    }
}
} // namespace
