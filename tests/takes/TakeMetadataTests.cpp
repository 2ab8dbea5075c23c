/*
 * Runs tables of inputs through the functions that turn a payload into file tags and settle the
 * output format and bit depth. They are called directly, and no audio file is written. Each row
 * runs under SCOPED_TRACE, so a failure names its row, and a failed EXPECT lets the remaining rows
 * run.
 */
#include "WritingTestSupport.h"

#include "takes/OutputFormat.h"
#include "takes/TakeMetadata.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using ruvo::test::makeObject;

namespace
{
juce::String repeated (juce::juce_wchar character, int count)
{
    return juce::String::repeatedString (juce::String::charToString (character), count);
}
} // namespace

TEST (MetadataFromPayload, BuildsTheTagMapInItsFixedOrder)
{
    struct Case
    {
        const char* name;
        juce::var payload;
        std::vector<std::pair<juce::String, juce::String>> expected;
    };

    // A code point that takes four bytes in UTF-8, so a cut by bytes shows up: 1000 of them are
    // 4000 bytes and must still come back whole.
    const auto emoji = (juce::juce_wchar) 0x1F3B5;

    const Case cases[] = {
        { "a title only", makeObject ({ { "title", "Night" } }), { { "INAM", "Night" }, { "ISFT", "Ruvo" } } },
        { "every field, given in another order",
          makeObject (
              { { "date", "21.12.2026" }, { "genre", "Ambient" }, { "comment", "Late" }, { "title", "Night" } }),
          { { "INAM", "Night" },
            { "CMNT", "Late" },
            { "GENR", "Ambient" },
            { "ICRD", "21.12.2026" },
            { "ISFT", "Ruvo" } } },
        { "empty texts add nothing", makeObject ({ { "title", "" }, { "genre", "" } }), { { "ISFT", "Ruvo" } } },
        { "a number title is text", makeObject ({ { "title", 7 } }), { { "INAM", "7" }, { "ISFT", "Ruvo" } } },
        { "1500 characters keep their first 1000",
          makeObject ({ { "comment", repeated ('a', 1000) + repeated ('b', 500) } }),
          { { "CMNT", repeated ('a', 1000) }, { "ISFT", "Ruvo" } } },
        { "1000 emoji stay whole",
          makeObject ({ { "comment", repeated (emoji, 1000) } }),
          { { "CMNT", repeated (emoji, 1000) }, { "ISFT", "Ruvo" } } },
        { "the cut counts characters, not bytes",
          makeObject ({ { "genre", repeated (emoji, 1001) } }),
          { { "GENR", repeated (emoji, 1000) }, { "ISFT", "Ruvo" } } },
        { "not an object", juce::var ("title"), { { "ISFT", "Ruvo" } } },
        { "other fields are ignored", makeObject ({ { "artist", "Someone" } }), { { "ISFT", "Ruvo" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto tags = metadataFromPayload (c.payload);

        // ASSERT, because the loop below indexes c.expected by tag position and a longer tag map
        // would read past its end.
        ASSERT_EQ (tags.size(), (int) c.expected.size());

        for (int i = 0; i < tags.size(); ++i)
        {
            // Keys and values are compared by position, so the right tags in the wrong order fail
            // too.
            EXPECT_EQ (tags.getAllKeys()[i], c.expected[(size_t) i].first);
            EXPECT_EQ (tags.getAllValues()[i], c.expected[(size_t) i].second);
        }
    }
}

TEST (OutputFormat, OnlyExactLowerCaseFlacSelectsFlac)
{
    const std::pair<const char*, bool> cases[] = {
        { "flac", true }, { "FLAC", false }, { "Flac", false }, { "flac ", false },
        { "wav", false }, { "", false },     { "mp3", false },
    };

    for (const auto& [format, flac] : cases)
    {
        SCOPED_TRACE (format);
        // The extension is asked for with this function's own answer, so "FLAC" must end up as
        // ".wav".
        EXPECT_EQ (isFlacFormat (format), flac);
        EXPECT_EQ (outputExtension (isFlacFormat (format)), flac ? ".flac" : ".wav");
    }
}

TEST (OutputFormat, SixteenBitsOnlyWhenAskedForExactly)
{
    // Everything but 16 falls back to 24, including depths above it (32), between the two (20) and
    // below zero (-16).
    const std::pair<int, int> cases[] = { { 16, 16 }, { 24, 24 }, { 32, 24 }, { 20, 24 },
                                          { 8, 24 },  { 0, 24 },  { -16, 24 } };

    for (const auto& [requested, expected] : cases)
    {
        SCOPED_TRACE (requested);
        EXPECT_EQ (outputBitDepth (requested), expected);
    }
}
