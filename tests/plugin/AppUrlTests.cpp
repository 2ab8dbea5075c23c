/*
 * Checks which override strings chooseAppUrl accepts in place of defaultAppUrl, and what form that
 * default takes.
 */
#include "plugin/AppUrl.h"

#include <gtest/gtest.h>

TEST (ChooseAppUrl, OnlyLocalDevelopmentServersReplaceTheDefault)
{
    const auto fallback = defaultAppUrl();

    struct Case
    {
        const char* variable;
        juce::String expected;
    };

    const Case cases[] = {
        { "", fallback },
        { "   \t ", fallback },
        { "  http://localhost:5173  ", "http://localhost:5173" },
        { "http://localhost:5173/", "http://localhost:5173/" },
        { "http://127.0.0.1:8080/app?x=1", "http://127.0.0.1:8080/app?x=1" },
        { "http://localhost:abc", fallback },
        { "http://localhost:/app", fallback },
        { "http://localhost:", fallback },
        { "http://localhost:80?x", fallback },
        { "HTTP://localhost:5173", fallback },
        { "http://LOCALHOST:5173", fallback },
        { "https://localhost:5173", fallback },
        { "https://elsewhere.example/app", fallback },
        { "http://localhost:99999", "http://localhost:99999" },
        { "http://localhost.evil.example:80", fallback },
        { "http://127.0.0.1:8080#frag", fallback },
        { "http://127.0.0.1:8080/#frag", "http://127.0.0.1:8080/#frag" },
    };

    for (const auto& c : cases)
    {
        // The loop goes on after a mismatch, so each failure must name its input.
        SCOPED_TRACE (c.variable);
        EXPECT_EQ (chooseAppUrl (c.variable), c.expected);
    }
}

TEST (ChooseAppUrl, DefaultIsAnHttpsAddressWithoutPath)
{
    const auto fallback = defaultAppUrl();
    EXPECT_TRUE (fallback.startsWith ("https://"));
    // The scheme is cut off first, since its own slashes would match; even a trailing slash fails
    // here.
    EXPECT_FALSE (fallback.fromFirstOccurrenceOf ("https://", false, false).containsChar ('/'));
}
