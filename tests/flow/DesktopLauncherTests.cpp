// The desktop launcher against stand-ins for xdg-open and gdbus that record their arguments.
#include "plugin/DesktopStandIns.h"

#include "flow/BackgroundWorkers.h"
#include "flow/DesktopLauncher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using ruvo::test::DesktopStandIns;
using Call = DesktopStandIns::Call;
using Calls = std::vector<Call>;

namespace
{
juce::StringArray showItemsArgs (const juce::String& uri)
{
    // Each element is one whole argument, so the comparison also catches wrong splitting or
    // quoting. The address sits between single quotes inside an array literal, which holds
    // together because fileUri turns a quote into %27.
    return { "call",
             "--session",
             "--timeout",
             "10",
             "--dest",
             "org.freedesktop.FileManager1",
             "--object-path",
             "/org/freedesktop/FileManager1",
             "--method",
             "org.freedesktop.FileManager1.ShowItems",
             "['" + uri + "']",
             "''" };
}

/** A folder inside the stand-ins' folder whose name holds everything a shell would act on. */
juce::File awkwardFolder (const DesktopStandIns& standIns)
{
    // Both kinds of quote, both forms of command substitution, a semicolon and a backslash are in
    // the name. Run by a shell, the substitutions would create files called e and f.
    auto folder = standIns.folder().getChildFile ("a b'c\"d$(touch e)`touch f`;g\\h");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (DesktopLauncher, OpensAddressesByteForByteAndRunsNothingInThem)
{
    DesktopStandIns standIns;
    standIns.install ("xdg-open");
    // A path prefix, not a file: each hostile address appends its own digit, so a file that turns
    // up tells which form of quoting was broken.
    const auto marker = standIns.folder().getChildFile ("ran").getFullPathName();

    const juce::String addresses[] = {
        "https://example.com/path?q=1&r=2#frag",
        "https://x.example/$(touch " + marker + "1)",
        "https://x.example/`touch " + marker + "2`",
        "https://x.example/\"; touch " + marker + "3; \"",
        "https://x.example/'; touch " + marker + "4; '",
        "https://x.example/\" || touch " + marker + "5 || \"",
        "https://x.example/a\\\"b\\\\c $HOME ${PATH} * ?",
        "https://x.example/line\nbreak",
        juce::String::fromUTF8 ("https://x.example/\xc3\xbc\xe2\x80\xa8"),
        "http://localhost:5173/ spaced  out ",
    };

    Calls expected;

    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address);
        EXPECT_TRUE (DesktopLauncher::openUrlInBrowser (address));
        expected.push_back ({ "xdg-open", { address } });
    }

    // The programs run on their own after openUrlInBrowser returns, so their records have to be
    // awaited before they are compared.
    ASSERT_TRUE (standIns.waitForCalls (expected.size()));
    // Separate processes may record in any order, so the expected calls are sorted before
    // comparing.
    EXPECT_EQ (standIns.calls(), ruvo::test::sortedCalls (expected));

    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE (juce::File (marker + juce::String (i)).exists()) << "a command ran: " << i;
}

TEST (DesktopLauncher, OpensFilesAndFoldersByTheirFullPath)
{
    DesktopStandIns standIns;
    standIns.install ("xdg-open");

    const auto folder = awkwardFolder (standIns);
    const auto file = folder.getChildFile ("take $(x).wav");
    file.replaceWithText ("");

    EXPECT_TRUE (DesktopLauncher::openFile (folder));
    EXPECT_TRUE (DesktopLauncher::openFile (file));

    ASSERT_TRUE (standIns.waitForCalls (2));
    // Each path must arrive as a single argument, although the names contain spaces, quotes and
    // substitutions.
    EXPECT_EQ (standIns.calls(), ruvo::test::sortedCalls ({ { "xdg-open", { folder.getFullPathName() } },
                                                            { "xdg-open", { file.getFullPathName() } } }));
    EXPECT_FALSE (folder.getSiblingFile ("e").exists());
    EXPECT_FALSE (folder.getSiblingFile ("f").exists());
}

TEST (DesktopLauncher, RevealAsksTheFileManagerAndFallsBackToTheParentFolder)
{
    struct Case
    {
        const char* name;
        bool keepSystemPath;
        bool haveGdbus;
        int gdbusStatus;
        bool expectShowItems;
        bool expectParentOpened;
    };

    // A zero status from gdbus ends the matter. With status 1 the parent folder is opened as well,
    // and without gdbus that is the only call. The last row drops the system path so that a real
    // gdbus cannot be found, and its status is unused.
    const Case cases[] = {
        { "file manager answers", true, true, 0, true, false },
        { "no file manager on the bus", true, true, 1, true, true },
        { "no gdbus installed", false, false, 0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DesktopStandIns standIns (c.keepSystemPath);
        standIns.install ("xdg-open");

        if (c.haveGdbus)
            standIns.install ("gdbus", c.gdbusStatus);

        const auto folder = awkwardFolder (standIns);
        const auto item = folder.getChildFile (juce::String::fromUTF8 ("take \xc3\xbc.wav"));
        item.replaceWithText ("");

        // True is expected in all three cases, since falling back to the parent folder counts as
        // success too.
        ASSERT_TRUE (DesktopLauncher::revealInFileManager (item));

        Calls expected;

        // Expected even where gdbus fails, because the file manager is asked first and the
        // fallback follows from its answer.
        if (c.expectShowItems)
            expected.push_back ({ "gdbus", showItemsArgs (DesktopLauncher::fileUri (item)) });

        if (c.expectParentOpened)
            expected.push_back ({ "xdg-open", { folder.getFullPathName() } });

        ASSERT_TRUE (standIns.waitForCalls (expected.size()));
        // Compares the whole list, so a parent folder opened although the file manager had
        // answered fails the case just as a missing call does.
        EXPECT_EQ (standIns.callsAfterGrace(), ruvo::test::sortedCalls (expected));
    }
}

TEST (DesktopLauncher, FileUriEncodesEverythingButPlainCharacters)
{
    // Slash, dash, underscore, dot and tilde stay as they are along with letters and digits, so an
    // ordinary path is only prefixed.
    EXPECT_EQ (DesktopLauncher::fileUri (juce::File ("/home/u/Music/Ruvo/take-1_a.b~c.wav")),
               "file:///home/u/Music/Ruvo/take-1_a.b~c.wav");
    // Encoding goes byte by byte: the last character is two bytes in UTF-8 and becomes %C3%BC. The
    // percent sign itself becomes %25, or decoding would not give the path back.
    EXPECT_EQ (DesktopLauncher::fileUri (juce::File (juce::String::fromUTF8 ("/a b/'\"\\$`;%/\xc3\xbc"))),
               "file:///a%20b/%27%22%5C%24%60%3B%25/%C3%BC");
}

TEST (DesktopLauncher, RefusesWhatXdgOpenWouldMisreadOrCannotRun)
{
    {
        DesktopStandIns standIns;
        standIns.install ("xdg-open");

        EXPECT_FALSE (DesktopLauncher::openUrlInBrowser (""));
        // An address that starts with dashes would reach xdg-open as an option instead of
        // something to open.
        EXPECT_FALSE (DesktopLauncher::openUrlInBrowser ("--manual"));
        EXPECT_FALSE (DesktopLauncher::openFile (juce::File()));
        EXPECT_FALSE (DesktopLauncher::revealInFileManager (juce::File()));
        // A false result is not enough: the refusal has to come before any program is started.
        EXPECT_TRUE (standIns.callsAfterGrace().empty());
    }

    // Nothing to start: the caller learns it.
    DesktopStandIns emptyPath (false);
    EXPECT_FALSE (DesktopLauncher::openUrlInBrowser ("https://example.com"));
    EXPECT_FALSE (DesktopLauncher::openFile (emptyPath.folder()));
    EXPECT_FALSE (DesktopLauncher::revealInFileManager (emptyPath.folder()));
}

TEST (DesktopLauncher, StartedProgramIsNeitherOurChildNorHoldsOurDescriptors)
{
    DesktopStandIns standIns;
    standIns.install ("xdg-open");

    // A descriptor without close-on-exec, like many a host or library leaves open.
    int fds[2] = {};
    ASSERT_EQ (pipe (fds), 0);
    setenv ("RUVO_TEST_WATCHED_FD", juce::String (fds[1]).toRawUTF8(), 1);

    EXPECT_TRUE (DesktopLauncher::openUrlInBrowser ("https://example.com/"));
    // Kept and asserted only after the cleanup, because a failing ASSERT returns at once and would
    // leave the variable set and the pipe open.
    const auto finished = standIns.waitForCalls (1);

    // Once the launch's worker is done (it reaps the process between us and the program; asked
    // before that, this wait could take it first), no child of ours is left, running or as a
    // zombie.
    for (int i = 0; i < 500 && BackgroundWorkers::running() > 0; ++i)
        usleep (20000);

    errno = 0;
    // Asks about any child without blocking: 0 would mean one still running, a process id one that
    // had ended unreaped, and -1 with ECHILD that there is none.
    const auto reaped = waitpid (-1, nullptr, WNOHANG);
    // Saved at once, since the unsetenv and close calls below may overwrite errno.
    const auto waitError = errno;

    unsetenv ("RUVO_TEST_WATCHED_FD");
    close (fds[0]);
    close (fds[1]);

    ASSERT_TRUE (finished);
    EXPECT_EQ (reaped, -1);
    EXPECT_EQ (waitError, ECHILD);
    EXPECT_FALSE (standIns.anyCallInheritedWatchedDescriptor());
}

TEST (DesktopLauncher, OpenAndConfirmReportsWhetherXdgOpenManaged)
{
    const auto item = juce::File::getSpecialLocation (juce::File::tempDirectory);

    {
        SCOPED_TRACE ("succeeds");
        DesktopStandIns standIns (false);
        standIns.install ("xdg-open", 0);
        // The 10 s are only an upper limit; the answer comes from the exit status, 0 here and 3 in
        // the next block.
        EXPECT_TRUE (DesktopLauncher::openFileAndConfirm (item, 10000));
        EXPECT_EQ (standIns.calls(), (Calls { { "xdg-open", { item.getFullPathName() } } }));
    }
    {
        SCOPED_TRACE ("fails");
        DesktopStandIns standIns (false);
        standIns.install ("xdg-open", 3);
        EXPECT_FALSE (DesktopLauncher::openFileAndConfirm (item, 10000));
    }
    {
        SCOPED_TRACE ("missing");
        // Nothing is installed and the system path is left out, so there is no xdg-open to start.
        const DesktopStandIns standIns (false);
        EXPECT_FALSE (DesktopLauncher::openFileAndConfirm (item, 10000));
    }
    {
        // An opener that waits for the program it started counts as started once the wait ends,
        // or as soon as the stop flag is raised.
        SCOPED_TRACE ("still running");
        // The system path stays this time because the script below needs the real sleep.
        const DesktopStandIns standIns (true);
        const auto script = standIns.folder().getChildFile ("bin").getChildFile ("xdg-open");
        // With exec the shell becomes the sleep, so the started process itself lasts 4 s. The line
        // ending is given explicitly because the framework's default would put a carriage return
        // after /bin/sh and the script would not start.
        script.replaceWithText ("#!/bin/sh\nexec sleep 4\n", false, false, "\n");
        script.setExecutePermission (true);

        auto started = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (DesktopLauncher::openFileAndConfirm (item, 500));
        // Under 3 s while the script sleeps for 4 shows that the 500 ms limit ended the wait, not
        // the program.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);

        started = juce::Time::getMillisecondCounter();
        // The flag is raised from the start, so the 20 s limit must not matter and the call still
        // reports the opener as started.
        EXPECT_TRUE (DesktopLauncher::openFileAndConfirm (item, 20000, StopFlag::raised()));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
    }
}
