/*
 * Checks how a web view that cannot start is explained to the user. Problems are found either
 * before the start, by looking for the helper and the engine library on disk, or after an early
 * exit, from the exit status. Each problem then turns into a keyword that can be read back, and
 * into lines of text with a suggested fix. The disk test works in a temporary folder that it
 * changes step by step.
 */
#include "webview/WebViewDiagnosis.h"

#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
namespace Diagnosis = ruvo::WebViewDiagnosis;
using Diagnosis::Problem;

// Nothing ties this list to the enum, so a new Problem has to be added here by hand to be covered.
const Problem allProblems[] = {
    Problem::none,          Problem::helperMissing, Problem::helperNotStarting, Problem::engineMissing,
    Problem::engineBroken,  Problem::noDisplay,     Problem::sandboxUnusable,   Problem::engineNotStarting,
    Problem::restartsUsedUp
};

TEST (WebViewDiagnosis, EveryProblemHasItsOwnKeywordAndWords)
{
    std::set<std::string> keywords, whats;

    for (const auto problem : allProblems)
    {
        const auto keyword = Diagnosis::keywordFor (problem);
        SCOPED_TRACE (keyword);
        EXPECT_EQ (Diagnosis::problemForKeyword (keyword), problem);
        // insert() reports false for a value already in the set, so two problems sharing a keyword
        // or a description fail here.
        EXPECT_TRUE (keywords.insert (keyword).second);
        EXPECT_TRUE (whats.insert (Diagnosis::describe (problem).what).second);
        EXPECT_FALSE (Diagnosis::describe (problem).fix.empty());
    }

    // Keywords match only as a whole: a trailing blank or an empty text gives no problem at all,
    // not Problem::none.
    for (const auto* unknown : { "", "OK", "engine-missing ", "restarts" })
        EXPECT_FALSE (Diagnosis::problemForKeyword (unknown).has_value()) << unknown;

    EXPECT_EQ (Diagnosis::describe (Problem::engineMissing).fix, "Install libwebkit2gtk-4.1-0");
}

TEST (WebViewDiagnosis, MessageNamesTheAddressOnlyWhenThereIsOne)
{
    const auto withAddress = Diagnosis::messageLines (Problem::helperMissing, "https://app.example/editor?a=1");
    ASSERT_EQ (withAddress.size(), 4u);
    EXPECT_EQ (withAddress[0], "Ruvo cannot show its page");
    EXPECT_EQ (withAddress[3], "Page: https://app.example/editor?a=1");
    // Without an address the fourth line is left out, not shown empty.
    EXPECT_EQ (Diagnosis::messageLines (Problem::helperMissing, "").size(), 3u);
}

TEST (WebViewDiagnosis, EarlyExitsReadAsTheLoaderAndTheHelperMeanThem)
{
    struct Case
    {
        int status;
        bool libraryFound;
        Problem expected;
    };

    // The dynamic loader exits with 127 when it cannot load a library, so libraryFound decides:
    // not found means the engine is missing, found means it is there but broken. Statuses with no
    // meaning of their own, even 0, count as the engine not starting.
    const Case cases[] = {
        { 127, false, Problem::engineMissing },
        { 127, true, Problem::engineBroken },
        { 126, true, Problem::helperNotStarting },
        { Diagnosis::exitNoDisplay, true, Problem::noDisplay },
        { Diagnosis::exitEngineNotStarting, true, Problem::engineNotStarting },
        { -1, true, Problem::engineNotStarting }, // killed by a signal
        { 0, true, Problem::engineNotStarting },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        EXPECT_EQ (Diagnosis::problemForEarlyExit (c.status, c.libraryFound), c.expected);
    }
}

TEST (WebViewDiagnosis, LoaderFoldersComeFromTheVariableFirst)
{
    // Both ':' and ';' separate folders, and the empty entry between two colons is kept, as the
    // loader reads it as the current folder. The text gives four entries; a fifth shows that
    // built-in folders follow them.
    const auto folders = Diagnosis::loaderFolders ("/opt/a::/opt/b;/opt/c");
    ASSERT_GE (folders.size(), 5u);
    EXPECT_EQ (folders[0], "/opt/a");
    EXPECT_EQ (folders[1], "");
    EXPECT_EQ (folders[2], "/opt/b");
    EXPECT_EQ (folders[3], "/opt/c");
    EXPECT_EQ (Diagnosis::loaderFolders (nullptr).front(), "/usr/lib/x86_64-linux-gnu");
}

// The steps build on each other: no helper, a folder in its place, a file that may not be
// executed, then one that may. Each state has to be undone or completed before the next check
// means anything.
TEST (WebViewDiagnosis, HelperAndEngineAreLookedForOnDisk)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-diagnosis-");
    ASSERT_TRUE (folder.isDirectory());
    const auto path = folder.getFullPathName().toStdString();
    const auto helper = folder.getChildFile ("ruvo-webview");

    EXPECT_EQ (Diagnosis::problemBeforeStart (path + "/ruvo-webview", nullptr), Problem::helperMissing);

    ASSERT_TRUE (folder.getChildFile ("ruvo-webview").createDirectory());
    EXPECT_EQ (Diagnosis::problemBeforeStart (path + "/ruvo-webview", nullptr), Problem::helperMissing) << "a folder";
    // The folder has to go first, or the file of the same name could not be written.
    ASSERT_TRUE (helper.deleteRecursively());

    ASSERT_TRUE (helper.replaceWithText ("#!/bin/sh\n"));
    ASSERT_TRUE (helper.setExecutePermission (false));
    EXPECT_EQ (Diagnosis::problemBeforeStart (path + "/ruvo-webview", nullptr), Problem::helperNotStarting);

    ASSERT_TRUE (helper.setExecutePermission (true));
    // The invented library name keeps a library installed on the machine from being found. An
    // empty file is enough afterwards, since only its presence counts, and a folder that does not
    // exist is passed over.
    EXPECT_FALSE (Diagnosis::libraryIsInFolders ("libruvo-none.so.0", { path, "" }));
    ASSERT_TRUE (folder.getChildFile ("libruvo-none.so.0").create());
    EXPECT_TRUE (Diagnosis::libraryIsInFolders ("libruvo-none.so.0", { "/nonexistent", path }));

    // This machine has the engine (the end-to-end tests run it).
    EXPECT_EQ (Diagnosis::problemBeforeStart (path + "/ruvo-webview", nullptr), Problem::none);
    folder.deleteRecursively();
}
} // namespace
