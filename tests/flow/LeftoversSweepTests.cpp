// The sweep of what flows leave behind when the process dies mid-flow: old leftovers of ours
// go, live files (young, or a pack's file locked by its transfer) and everything else stay.
#include "takes/TakeTestSupport.h"

#include "flow/LeftoversSweep.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using ruvo::test::TempFolder;

namespace
{
juce::File make (const juce::File& file, juce::Time modified)
{
    EXPECT_TRUE (file.replaceWithText ("x"));
    EXPECT_TRUE (file.setLastModificationTime (modified));
    return file;
}

TEST (LeftoversSweep, OldLeftoversOfOursGoAndEverythingElseStays)
{
    const TempFolder temp;
    const auto folder = temp.get();
    const auto now = juce::Time::getCurrentTime();
    const auto old = now - juce::RelativeTime::hours (7);
    const auto young = now - juce::RelativeTime::hours (5);

    const auto oldStaging = folder.getChildFile (".ruvo-AbC123");
    ASSERT_TRUE (oldStaging.createDirectory());
    make (oldStaging.getChildFile ("output.wav"), old);
    ASSERT_TRUE (oldStaging.setLastModificationTime (old));

    // A staging folder whose file is still being written is live, however old the folder.
    const auto liveStaging = folder.getChildFile (".ruvo-XyZ789");
    ASSERT_TRUE (liveStaging.createDirectory());
    make (liveStaging.getChildFile ("output.wav"), young);
    ASSERT_TRUE (liveStaging.setLastModificationTime (old));

    // A folder of the user's own that only has a staging folder's kind of name.
    const auto usersFolder = folder.getChildFile (".ruvo-backup");
    ASSERT_TRUE (usersFolder.createDirectory());
    make (usersFolder.getChildFile ("Song.wav"), old);
    ASSERT_TRUE (usersFolder.setLastModificationTime (old));

    const juce::File gone[] = { make (folder.getChildFile ("Beats.zip.partial"), old),
                                make (folder.getChildFile ("ruvo-pack-f4046a.part"), old),
                                make (folder.getChildFile ("ruvo-pack-f4046a(2).part"), old),
                                make (folder.getChildFile ("Ruvo.deb.ruvo-download"), old) };
    const juce::File kept[] = { make (folder.getChildFile ("young.zip.partial"), young),
                                make (folder.getChildFile ("Loop.wav"), old),
                                make (folder.getChildFile ("other.part"), old),
                                make (folder.getChildFile (".ruvo-toolong1"), old),
                                make (folder.getChildFile (".ruvo-file12"), old),
                                // Another program's download beside a pack or an update.
                                make (folder.getChildFile ("Film.mkv.partial"), old) };

    // A pack's file that a transfer holds open and locked stays, however old.
    const auto locked = make (folder.getChildFile ("ruvo-pack-1234.part"), old);
    const auto fd = ::open (locked.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    LeftoversSweep::markInUse (fd);

    EXPECT_EQ (LeftoversSweep::sweep (folder, LeftoversSweep::leftoverAge, now), 5);
    EXPECT_FALSE (oldStaging.exists());
    EXPECT_TRUE (liveStaging.getChildFile ("output.wav").existsAsFile());
    EXPECT_TRUE (locked.existsAsFile());
    EXPECT_TRUE (usersFolder.getChildFile ("Song.wav").existsAsFile());

    for (const auto& file : gone)
        EXPECT_FALSE (file.exists()) << file.getFileName();

    for (const auto& file : kept)
        EXPECT_TRUE (file.exists()) << file.getFileName();

    ::close (fd);
    EXPECT_EQ (LeftoversSweep::sweep (folder, LeftoversSweep::leftoverAge, now), 1);
    EXPECT_FALSE (locked.exists());

    // A pack's name keeps the case the user typed: "Typed.ZIP" finishes through "Typed.ZIP.partial".
    const auto typed = make (folder.getChildFile ("Typed.ZIP.partial"), old);
    EXPECT_EQ (LeftoversSweep::sweep (folder, LeftoversSweep::leftoverAge, now), 1);
    EXPECT_FALSE (typed.exists());
}
} // namespace
