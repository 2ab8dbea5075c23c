/*
 * Checks two rules about web addresses with tables of cases: which addresses may go to the user's
 * browser, and what becomes of a navigation. The first test tries the address check alone. The
 * second fills in a Navigation and compares the Decision, using addresses that the first rule
 * would allow or refuse. Every row is an EXPECT under its own trace, so one failing row is named
 * and the rest still run.
 */
#include "webview/helper/NavigationRules.h"

#include <gtest/gtest.h>

namespace
{
using NavigationRules::Decision;

TEST (NavigationRules, BrowserTakesOnlyWhatOpenUrlAllows)
{
    const struct
    {
        const char* address;
        bool allowed;
    } cases[] = {
        { "https://ruvo.example/help", true },
        { "https://", true },
        { "http://localhost", true },
        { "http://localhost:5173/x", true },
        { "http://localhost/x", true },
        { "http://localhost.attacker.example/", false }, // a host that merely starts like ours
        { "http://localhostile/", false },
        { "http://localhost@attacker.example/", false },
        { "http://127.0.0.1:5173/", false },
        { "http://ruvo.example/", false },
        { "HTTPS://ruvo.example/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "data:text/html,x", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (NavigationRules::mayOpenInBrowser (c.address), c.allowed);
    }
}

TEST (NavigationRules, MainFrameStaysOnTheAppOrigin)
{
    // The five flags are positional and all bool, so swapping two in a row still compiles and
    // tests another situation.
    const auto make = [] (const char* address, bool toApp, bool pending, bool gesture, bool redirect, bool window)
    {
        NavigationRules::Navigation navigation;
        navigation.address = address;
        navigation.toAppOrigin = toApp;
        navigation.appLoadPending = pending;
        navigation.userGesture = gesture;
        navigation.redirect = redirect;
        navigation.newWindow = window;
        return navigation;
    };

    const struct
    {
        const char* what;
        NavigationRules::Navigation navigation;
        Decision expected;
    } cases[] = {
        { "within the app", make ("http://127.0.0.1:1/b", true, false, false, false, false), Decision::load },
        { "the editor's own load, redirected anywhere", make ("http://other/", false, true, false, true, false),
          Decision::load },
        { "a click to an allowed site", make ("https://site/", false, false, true, false, false),
          Decision::openInBrowser },
        { "a script to an allowed site", make ("https://site/", false, false, false, false, false), Decision::drop },
        { "a click redirected elsewhere", make ("https://site/", false, false, true, true, false), Decision::drop },
        { "a click to a site open-url refuses", make ("http://site/", false, false, true, false, false),
          Decision::drop },
        { "a new window on a click", make ("https://site/", false, false, true, false, true), Decision::openInBrowser },
        { "a new window of the app's own origin", make ("http://127.0.0.1:1/", true, false, true, false, true),
          Decision::drop },
        { "a new window from a script", make ("https://site/", false, false, false, false, true), Decision::drop },
        { "a new window while the app loads", make ("https://site/", false, true, false, false, true), Decision::drop },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (NavigationRules::decide (c.navigation), c.expected);
    }
}
} // namespace
