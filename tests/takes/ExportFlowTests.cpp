// "export-audio" through the page's entry: real files under a temporary HOME, a real HTTP server,
// outputs read back by sox.
#include "FlowTestSupport.h"

#include "takes/ExportFlow.h"

#include <cmath>
#include <limits>

using namespace ruvo::test;

namespace
{
// Fixture for tests that send "export-audio" and then check both sides of the result: the JSON
// reply, and the file on disk through soxi for header facts and decodeWithSox for samples.
// sourceUrl writes a clip and serves it, exportPayload builds the request, and the reply's path
// leads back to the written file. The ExportRequestParsing tests further down use neither server
// nor files: they call parseExportRequest directly, so a broken default or limit shows there
// without a render.
class ExportFlow : public TakeFlowTest
{
protected:
    /** A 1 s stereo float WAV served over HTTP: left 0.5, right -0.25. */
    juce::String sourceUrl (double rate = 48000)
    {
        // The rate is part of the file name, so sources of two rates can live side by side in one
        // test. Each channel holds `rate` samples, which makes the clip one second long at any
        // rate. The channels differ on purpose: their average, 0.125, tells a mono mixdown from a
        // copy of the left channel.
        const auto file =
            writeFloatWav (sources.get().getChildFile ("src" + juce::String ((int) rate) + ".wav"), rate,
                           { std::vector<float> ((size_t) rate, 0.5f), std::vector<float> ((size_t) rate, -0.25f) });
        return serve (file.getFileName(), file);
    }

    static juce::var exportPayload (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        return makeObject (fields);
    }

    // Returns one header value as text without the trailing newline, so callers compare with
    // strings: -b is bits per sample, -s samples per channel, -r the sample rate and -c the
    // channel count.
    static juce::String soxi (const char* option, const juce::File& file)
    {
        return runToolForOutput ({ "soxi", option, file.getFullPathName() }).output.trim();
    }
};

// The order matters: the second export uses the same take id and format as the first, so it must
// land on the same path, and its different length shows that the content was really replaced.
TEST_F (ExportFlow, ATakeIsWrittenInTheTakesFolderAndReplacedByTheNextExport)
{
    const auto url = sourceUrl();
    const auto reply = request ("export-audio", exportPayload ({ { "id", "e1" },
                                                                 { "url", url },
                                                                 { "take", "kick-1" },
                                                                 { "format", "flac" },
                                                                 { "bitDepth", 16 },
                                                                 { "title", "Kick" } }));
    const auto take = takesFolder().getChildFile ("kick-1.flac");

    // Both sides are compared as one-line JSON text, so an additional, missing or reordered field
    // fails the test as well as a wrong value.
    EXPECT_EQ (
        juce::JSON::toString (reply, true),
        juce::JSON::toString (makeObject ({ { "type", "take-ready" },
                                            { "payload", makeObject ({ { "id", "e1" },
                                                                       { "take", "kick-1" },
                                                                       { "path", take.getFullPathName() } }) } }),
                              true));
    // 16 is not the default depth, which is 24, so this shows that the requested bitDepth reached
    // the encoder.
    EXPECT_EQ (soxi ("-b", take), "16");
    EXPECT_EQ (soxi ("-s", take), "48000");
    EXPECT_TRUE (
        runToolForOutput ({ "metaflac", "--show-tag=TITLE", take.getFullPathName() }).output.contains ("Kick"));

    // Replaced in place, under the same path, by a shorter render.
    const auto again = request ("export-audio", exportPayload ({ { "id", "e2" },
                                                                 { "url", url },
                                                                 { "take", "kick-1" },
                                                                 { "format", "flac" },
                                                                 { "bitDepth", 16 },
                                                                 { "edits", makeObject ({ { "end", 0.5 } }) } }));
    EXPECT_EQ (typeOf (again), "take-ready");
    EXPECT_EQ (pathOf (again), take.getFullPathName());
    // An end of 0.5 s at 48000 Hz leaves 24000 samples; the first render had 48000, so a stale
    // file would be noticed here.
    EXPECT_EQ (soxi ("-s", take), "24000");
    // The full listing also rules out a numbered second copy and any temporary file left beside
    // the take.
    EXPECT_EQ (libraryContents(), juce::StringArray ({ ".takes", ".takes/kick-1.flac" }));
}

TEST_F (ExportFlow, WithoutATakeEachExportIsANewLibraryFile)
{
    const auto url = sourceUrl();
    // The rows depend on their order, because each export leaves its file behind: the second "Loop
    // A" finds the name in use and becomes "Loop A(2).wav", the third "Loop A(3).wav". The same
    // happens to the two rows named after the id.
    const struct
    {
        // A void value leaves the field out of the request, while "" sends it empty; both must
        // fall back to the id, x1.
        juce::var filename;
        const char* take;
        const char* file;
    } cases[] = {
        { "Loop A", "", "Loop A.wav" },
        { "Loop A", "", "Loop A(2).wav" },
        { "Loop A", "ABC", "Loop A(3).wav" }, // nothing of the take survives the filter
        { {}, "", "x1.wav" },
        { "", "", "x1(2).wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto payload = exportPayload ({ { "id", "x1" }, { "url", url }, { "take", c.take } });

        // The var refers to a shared, reference-counted object, so setting the property here
        // changes the payload that is sent below.
        if (! c.filename.isVoid())
            payload.getDynamicObject()->setProperty ("filename", c.filename);

        const auto reply = request ("export-audio", payload);
        // Without a usable take the reply has this type instead of "take-ready", and its take is
        // empty even in the row that sent "ABC".
        EXPECT_EQ (typeOf (reply), "audio-exported");
        EXPECT_EQ (reply["payload"]["take"].toString(), "");
        EXPECT_EQ (pathOf (reply), libraryFolder().getChildFile (c.file).getFullPathName());
        EXPECT_EQ (soxi ("-b", juce::File (pathOf (reply))), "24");
    }
}

// Each row changes one setting of the same clip and checks channel count, length and, where it is
// predictable, the first sample. Values beyond a limit are expected to be clamped, not to fail the
// export.
TEST_F (ExportFlow, TheEditChainAndItsLimitsReachTheFile)
{
    // Lies outside the 16-bit range of -32768 to 32767, so it cannot be mistaken for an expected
    // sample; 0 could not serve, as the gain and fade-in rows expect it.
    constexpr int noCheck = -100000;
    // At 8000 Hz the second is 8000 samples: the trim from 0.25 to 0.75 leaves 4000, speed 4
    // leaves 2000 and speed 0.25 stretches it to 32000.
    const auto url = sourceUrl (8000);
    const struct
    {
        const char* name;
        juce::var payload;
        const char* channels;
        const char* samples;
        // The left channel's 0.5 is 0.5 x 32768 = 16384. Mono averages 0.5 and -0.25 to 0.125,
        // which is 4096, and gain 2 reaches 1.0, which is held at the 16-bit maximum of 32767.
        int firstLeft; // first sample of channel 0 as a 16-bit value; noCheck after resampling
    } cases[] = {
        { "trim", exportPayload ({ { "edits", makeObject ({ { "start", 0.25 }, { "end", 0.75 } }) } }), "2", "4000",
          16384 },
        { "mono only at the top", exportPayload ({ { "mono", true } }), "1", "8000", 4096 },
        { "mono in edits is ignored", exportPayload ({ { "edits", makeObject ({ { "mono", true } }) } }), "2", "8000",
          16384 },
        { "rate 10 is 4", exportPayload ({ { "rate", 10 } }), "2", "2000", noCheck },
        { "rate 0.1 is 0.25", exportPayload ({ { "rate", 0.1 } }), "2", "32000", noCheck },
        { "gain -1 is 0", exportPayload ({ { "gain", -1 } }), "2", "8000", 0 },
        { "gain 3 is 2", exportPayload ({ { "gain", 3 } }), "2", "8000", 32767 },
        { "fade-in -2 is none", exportPayload ({ { "edits", makeObject ({ { "fadeIn", -2 } }) } }), "2", "8000",
          16384 },
        { "fade-in starts at 0", exportPayload ({ { "edits", makeObject ({ { "fadeIn", 0.5 } }) } }), "2", "8000", 0 },
        { "edits not an object", exportPayload ({ { "edits", "reverse" } }), "2", "8000", 16384 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The row is const, but its var only points to the object, so the fields shared by all
        // rows can still be added in place.
        auto* object = c.payload.getDynamicObject();
        // With no filename given, the id also names the output file, so distinct row names give
        // distinct files.
        object->setProperty ("id", c.name);
        object->setProperty ("url", url);
        object->setProperty ("bitDepth", 16);

        const auto reply = request ("export-audio", c.payload);
        // Stops the test at once, since a failure reply has an empty path and the checks below
        // need a real file.
        ASSERT_EQ (typeOf (reply), "audio-exported");
        const juce::File file (pathOf (reply));
        EXPECT_EQ (soxi ("-c", file), c.channels);
        EXPECT_EQ (soxi ("-s", file), c.samples);
        // The speed changes the number of samples, not the rate written in the header.
        EXPECT_EQ (soxi ("-r", file), "8000");

        const auto samples = decodeWithSox (file);
        ASSERT_FALSE (samples.empty());

        if (c.firstLeft != noCheck)
        {
            // The decoded samples are 32 bits wide, so the shift brings them to the 16-bit scale
            // of the table; a difference of 1 allows for rounding.
            EXPECT_NEAR (samples[0] >> 16, c.firstLeft, 1);
        }
    }
}

TEST_F (ExportFlow, AMixOfTwoClipsAndAMixWhoseAddressesAreAllRefused)
{
    const auto url = sourceUrl (8000);

    // The request has no top-level url: the clips listed in the mix are its whole source.
    const auto mixed = request (
        "export-audio", exportPayload ({ { "id", "m" },
                                         { "bitDepth", 16 },
                                         { "mix", juce::Array<juce::var> { makeObject ({ { "url", url } }),
                                                                           makeObject ({ { "url", url } }) } } }));
    ASSERT_EQ (typeOf (mixed), "audio-exported");
    // 0.5 + 0.5 peaks at 1.0, so the mix is scaled to 0.999.
    EXPECT_NEAR (decodeWithSox (juce::File (pathOf (mixed)))[0] >> 16, 32735, 2);

    const auto refused = url.replace ("http://localhost", "http://127.0.0.1");
    const auto fallback =
        request ("export-audio",
                 exportPayload ({ { "id", "r" },
                                  { "url", url },
                                  { "bitDepth", 16 },
                                  { "mix", juce::Array<juce::var> { makeObject ({ { "url", refused } }), "x" } } }));
    ASSERT_EQ (typeOf (fallback), "audio-exported");
    // Neither mix entry is usable, one for its address and one for not being an object, so the
    // export falls back to url. The sample is the clip's own 0.5, without the mix's scaling to
    // 0.999.
    EXPECT_NEAR (decodeWithSox (juce::File (pathOf (fallback)))[0] >> 16, 16384, 1);
}

TEST_F (ExportFlow, ALocalFileInTheLibraryIsUsedAndOneOutsideItIsIgnored)
{
    const auto url = sourceUrl (8000);
    // 800 samples against the 8000 of the served clip: the length of the output tells which of the
    // two sources was used.
    const auto shortClip =
        writeFloatWav (sources.get().getChildFile ("short.wav"), 8000, constantChannels (1, 800, 0.125f));
    const auto saved = libraryFolder().getChildFile ("Saved.wav");
    const auto outside = home().getChildFile ("outside.wav");
    ASSERT_TRUE (libraryFolder().createDirectory());
    ASSERT_TRUE (shortClip.copyFileTo (saved) && shortClip.copyFileTo (outside));

    // Both sources are given and both are usable, so this also pins the precedence: a path inside
    // the library wins over the url.
    const auto local = request (
        "export-audio",
        exportPayload ({ { "id", "l" }, { "path", saved.getFullPathName() }, { "url", url }, { "take", "local" } }));
    ASSERT_EQ (typeOf (local), "take-ready");
    EXPECT_EQ (soxi ("-s", juce::File (pathOf (local))), "800");

    // The outside path does not fail the export; it is skipped and the url is used, hence 8000
    // samples below.
    const auto ignored =
        request ("export-audio",
                 exportPayload (
                     { { "id", "o" }, { "path", outside.getFullPathName() }, { "url", url }, { "take", "outside" } }));
    ASSERT_EQ (typeOf (ignored), "take-ready");
    EXPECT_EQ (soxi ("-s", juce::File (pathOf (ignored))), "8000");
}

TEST_F (ExportFlow, AnUnusableSourceFailsWithTheTakeItWasGiven)
{
    const auto notAudio = serveBytes ("page.wav", juce::MemoryBlock ("<html>404</html>", 16), 404);
    // Three ways to have no source: an address that answers 404 with a page, a plain http address
    // that is not on localhost, and no address at all. The quote and newline in the id check that
    // it is escaped in the reply and comes back unchanged.
    const juce::var payloads[] = {
        exportPayload ({ { "id", "f\"1\n" }, { "url", notAudio }, { "take", "Take-01" } }),
        exportPayload ({ { "id", "f\"1\n" }, { "url", "http://example.com/a.wav" }, { "take", "Take-01" } }),
        exportPayload ({ { "id", "f\"1\n" }, { "take", "Take-01" } }),
    };

    for (const auto& payload : payloads)
    {
        const auto reply = request ("export-audio", payload);
        // The take comes back filtered, not as sent: the capital T is dropped, which leaves
        // "ake-01". In the raw string the backslashes are literal, so they are the JSON escapes
        // themselves.
        EXPECT_EQ (juce::JSON::toString (reply, true),
                   R"({"type": "audio-export-failed", "payload": {"id": "f\"1\n", "take": "ake-01", "path": ""}})");
    }

    // Without an id there is no reply to wait for, so the message is sent without request, and the
    // workers are awaited before the replies are counted.
    send ("export-audio", exportPayload ({ { "url", notAudio } }));
    EXPECT_TRUE (waitForWorkers());
    EXPECT_EQ (replies.size(), std::size (payloads));
    EXPECT_TRUE (libraryContents().isEmpty()) << libraryContents().joinIntoString (", ");
}

TEST_F (ExportFlow, AFailedExportKeepsThePreviousTakeByteForByte)
{
    const auto url = sourceUrl();
    // Ending at 0.01 s gives 480 frames, and 480 x 2 channels x 3 bytes is 2880 bytes of samples,
    // well within the 64 KiB allowed later.
    const auto first = request (
        "export-audio",
        exportPayload (
            { { "id", "a" }, { "url", url }, { "take", "k1" }, { "edits", makeObject ({ { "end", 0.01 } }) } }));
    ASSERT_EQ (typeOf (first), "take-ready");
    const juce::File take (pathOf (first));
    // Read before the failing exports, as the reference for the comparison at the end.
    const auto before = readWhole (take);

    {
        // The whole second is about 288 kB; the short first take is far below the limit.
        const FileSizeLimit limit (64 * 1024);
        // Same take id, full length: 48000 x 2 x 3 = 288000 bytes cannot be written under the
        // limit. Writing straight over the old take would have destroyed it by the time the error
        // appeared.
        const auto failed =
            request ("export-audio", exportPayload ({ { "id", "b" }, { "url", url }, { "take", "k1" } }));
        EXPECT_EQ (typeOf (failed), "audio-export-failed");
        // The same failure without a take, whose output would go to the library folder itself; the
        // listing below shows that no part of it stays.
        const auto failedNew = request ("export-audio", exportPayload ({ { "id", "c" }, { "url", url } }));
        EXPECT_EQ (typeOf (failedNew), "audio-export-failed");
    }

    EXPECT_EQ (readWhole (take), before);
    EXPECT_EQ (libraryContents(), juce::StringArray ({ ".takes", ".takes/k1.wav" }));
}

TEST (ExportRequestParsing, EveryFieldHasItsDefaultAndLimit)
{
    const auto defaults = parseExportRequest (makeObject ({ { "id", "i" } }));
    ASSERT_TRUE (defaults.has_value());
    EXPECT_EQ (defaults->stem, "i");
    EXPECT_EQ (defaults->edits.start, 0.0);
    // An end of 0 stands for the end of the source: exports without edits keep their full length.
    EXPECT_EQ (defaults->edits.end, 0.0);
    EXPECT_FALSE (defaults->edits.reverse);
    EXPECT_FALSE (defaults->edits.mono);
    EXPECT_EQ (defaults->edits.rate, 1.0);
    EXPECT_EQ (defaults->edits.gain, 1.0f);
    EXPECT_FALSE (defaults->flac);
    EXPECT_EQ (defaults->bitDepth, 24);
    EXPECT_TRUE (defaults->take.isEmpty());
    EXPECT_TRUE (defaults->mix.isEmpty());
    EXPECT_EQ (defaults->tags.size(), 1);

    // The id is the one required field: a request without it, or one that is no object, is
    // rejected as a whole rather than filled with defaults.
    EXPECT_FALSE (parseExportRequest (makeObject ({ { "url", "https://a.example/x.wav" } })).has_value());
    EXPECT_FALSE (parseExportRequest (juce::var ("text")).has_value());

    // Each row sets a single field, yet all four results are compared, so a value that spills into
    // another setting is caught too.
    const struct
    {
        const char* field;
        juce::var value;
        // A rate that is present but no number, such as the empty object in the last row, ends at
        // the lower limit 0.25 and not at the default 1.0.
        double rate;
        float gain;
        // 4294967312 is 2^32 + 16, so keeping its low 32 bits would give 16, a valid depth; the
        // expected 24 tells the two apart. Fractions are cut off, so 16.9 counts as 16.
        int bitDepth;
        bool flac;
    } cases[] = {
        { "rate", 10, 4.0, 1.0f, 24, false },
        { "rate", 0.1, 0.25, 1.0f, 24, false },
        { "rate", "2", 2.0, 1.0f, 24, false },
        { "gain", -1, 1.0, 0.0f, 24, false },
        { "gain", 2.5, 1.0, 2.0f, 24, false },
        { "gain", 0.3, 1.0, 0.3f, 24, false },
        { "bitDepth", 16, 1.0, 1.0f, 16, false },
        { "bitDepth", 32, 1.0, 1.0f, 24, false },
        { "bitDepth", 8, 1.0, 1.0f, 24, false },
        { "format", "FLAC", 1.0, 1.0f, 24, false },
        { "format", "flac", 1.0, 1.0f, 24, true },
        // Numbers beyond int's range are no bit depth: none may be cut down to 16 or cast
        // with undefined behaviour.
        { "bitDepth", (juce::int64) 4294967312, 1.0, 1.0f, 24, false },
        { "bitDepth", "4294967312", 1.0, 1.0f, 24, false },
        { "bitDepth", 4294967312.0, 1.0, 1.0f, 24, false },
        { "bitDepth", 1e300, 1.0, 1.0f, 24, false },
        { "bitDepth", -1e300, 1.0, 1.0f, 24, false },
        { "bitDepth", std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0f, 24, false },
        { "bitDepth", 16.0, 1.0, 1.0f, 16, false },
        { "bitDepth", "16", 1.0, 1.0f, 16, false },
        { "bitDepth", " +16.9x", 1.0, 1.0f, 16, false },
        // An exponent the framework's text reader overflows on (found by fuzzing).
        { "bitDepth", "1e3246666666", 1.0, 1.0f, 24, false },
        { "bitDepth", "-1e3246666666", 1.0, 1.0f, 24, false },
        // Decimal fields as text go through the same guarded reader: infinity, then the limit.
        { "rate", "1e3246666666", 4.0, 1.0f, 24, false },
        { "rate", "-1e3246666666", 0.25, 1.0f, 24, false },
        { "gain", "1e3246666666", 1.0, 2.0f, 24, false },
        { "gain", "-1e3246666666", 1.0, 0.0f, 24, false },
        { "rate", " +2.5x", 2.5, 1.0f, 24, false },
        { "gain", "0.5", 1.0, 0.5f, 24, false },
        { "rate", makeObject ({}), 0.25, 1.0f, 24, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field) + " " + c.value.toString());
        const auto parsed = parseExportRequest (makeObject ({ { "id", "i" }, { c.field, c.value } }));
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ (parsed->edits.rate, c.rate);
        EXPECT_EQ (parsed->edits.gain, c.gain);
        EXPECT_EQ (parsed->bitDepth, c.bitDepth);
        EXPECT_EQ (parsed->flac, c.flac);
    }

    const auto edits = parseExportRequest (
        makeObject ({ { "id", "i" },
                      { "edits", makeObject ({ { "start", 1.5 },
                                               { "end", 2 },
                                               { "reverse", true },
                                               { "fadeIn", -2 },
                                               { "fadeOut", 0.5 },
                                               { "mono", true } }) },
                      { "take", "Take-01" },
                      { "mix", juce::Array<juce::var> { makeObject ({ { "url", "https://a.example/1.wav" } }),
                                                        makeObject ({ { "url", "http://b.example/2.wav" } }), 3,
                                                        makeObject ({ { "url", "http://localhost:1/3.wav" } }) } } }));
    ASSERT_TRUE (edits.has_value());
    EXPECT_EQ (edits->edits.start, 1.5);
    EXPECT_EQ (edits->edits.end, 2.0);
    EXPECT_TRUE (edits->edits.reverse);
    EXPECT_EQ (edits->edits.fadeIn, 0.0);
    EXPECT_EQ (edits->edits.fadeOut, 0.5);
    // Mono is read from the top level of the request, so the one inside edits has no effect.
    EXPECT_FALSE (edits->edits.mono);
    EXPECT_EQ (edits->take, "ake-01");
    // The accepted addresses keep their order; the plain http address on another host and the
    // entry that is no object are dropped without failing the request.
    EXPECT_EQ (edits->mix, juce::StringArray ({ "https://a.example/1.wav", "http://localhost:1/3.wav" }));

    // Starts, ends and fades as text: a huge exponent reads as infinity, never as a wrapped int.
    const auto text = parseExportRequest (makeObject ({ { "id", "i" },
                                                        { "filename", makeObject ({ { "a", 1 } }) },
                                                        { "edits", makeObject ({ { "start", "-1e999999" },
                                                                                 { "end", "1e999999" },
                                                                                 { "fadeIn", "-1e999999" },
                                                                                 { "fadeOut", "0.25" } }) } }));
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->stem, "i"); // an object is no file name
    // Start and end are passed on unclamped, so whatever uses them must cope with infinities. The
    // sign is checked separately because isinf accepts both. Fades differ: a negative one, even
    // minus infinity, becomes 0.
    EXPECT_TRUE (std::isinf (text->edits.start) && text->edits.start < 0);
    EXPECT_TRUE (std::isinf (text->edits.end) && text->edits.end > 0);
    EXPECT_EQ (text->edits.fadeIn, 0.0);
    EXPECT_EQ (text->edits.fadeOut, 0.25);
}

// Flags read as the framework reads them, without its text-to-int reader (atoi), whose result
// beyond int's range is undefined: glibc cut "4294967296" to 0.
TEST (ExportRequestParsing, FlagsMeanWhatTheFrameworkMeansWithoutItsOverflow)
{
    // A number is set when it is not zero, so 0.5 is true, but text is read as a whole number up
    // to the first other character, so "0.5" is false. Leading blanks and a single sign are
    // allowed, which is why "+-1" reads as 0. 2^32 and 2^64 are listed because their low 32 or 64
    // bits are all zero, and a wrapped result would read as false.
    const struct
    {
        juce::var value;
        bool set;
    } cases[] = {
        { true, true },
        { false, false },
        { 1, true },
        { 0, false },
        { 0.5, true },
        { (juce::int64) 4294967296, true },
        { "1", true },
        { "0", false },
        { "-0", false },
        { " 7x", true },
        { "+1", true },
        { "+-1", false },
        { "\t\n 5", true },
        { "0.5", false },
        { "0x1", false },
        { "", false },
        { "true", true },
        { " TRUE ", true },
        { "Yes", true },
        { "no", false },
        { "false", false },
        { "-2147483648", true },
        { "2147483648", true },
        { "4294967296", true },
        { "-4294967296", true },
        { "18446744073709551616", true },
        { "00000000000000000000000000000000000000000", false },
        { "-00000000000000000000000000000000000000001", true },
        { juce::var(), false },
        { makeObject ({}), true },
        { juce::Array<juce::var>(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        // The same value goes to both places flags are read from, mono at the top level and
        // reverse inside edits, so the two cannot drift apart in meaning.
        const auto parsed = parseExportRequest (
            makeObject ({ { "id", "i" }, { "mono", c.value }, { "edits", makeObject ({ { "reverse", c.value } }) } }));
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ (parsed->edits.mono, c.set);
        EXPECT_EQ (parsed->edits.reverse, c.set);
    }
}
} // namespace
