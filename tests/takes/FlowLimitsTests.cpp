// The limits of the takes flows, through the page's entry with real servers and files: takes too
// large for their render or mix, numbers sent as text, names that spell paths, allocation
// failures under an address-space limit and the leftovers of a killed process.
#include "FlowTestSupport.h"

#include "flow/LeftoversSweep.h"
#include "flow/MemoryBudget.h"
#include "takes/DragCopy.h"
#include "takes/TakeNames.h"

#include <sys/resource.h>
#include <unistd.h>

using namespace ruvo::test;

namespace
{
/** A gzip-encoded 8-bit mono WAV of silence, `frames` long: a body of a few hundred kilobytes that
    unpacks to as many bytes as frames. Made once per process. */
juce::MemoryBlock gzipSilentWav (juce::uint32 frames)
{
    juce::MemoryBlock compressed;
    juce::MemoryOutputStream out (compressed, false);

    {
        juce::GZIPCompressorOutputStream gzip (out, 1, 15 + 16); // 16: a gzip header, not zlib's
        gzip.write ("RIFF", 4);
        gzip.writeInt ((int) (36 + frames));
        gzip.write ("WAVEfmt ", 8);
        gzip.writeInt (16);
        gzip.writeShort (1);   // PCM
        gzip.writeShort (1);   // mono
        gzip.writeInt (48000); // rate
        gzip.writeInt (48000); // bytes per second
        gzip.writeShort (1);   // block align
        gzip.writeShort (8);   // bits
        gzip.write ("data", 4);
        gzip.writeInt ((int) frames);

        const std::vector<char> silence (1 << 20, (char) 0x80);

        for (juce::uint32 left = frames; left > 0;)
        {
            const auto count = juce::jmin (left, (juce::uint32) silence.size());
            gzip.write (silence.data(), count);
            left -= count;
        }
    }

    out.flush();
    return compressed;
}

/** 536,870,848 frames: a quarter of the speed makes about 2^31 - 256 samples. */
constexpr juce::uint32 hugeTakeFrames = 536870848;

const juce::MemoryBlock& hugeTakeBody()
{
    static const auto body = gzipSilentWav (hugeTakeFrames);
    return body;
}

/** The process's working directory moved to a folder of its own for one scope, as when the
    app is started from a desktop in HOME: nothing may land there. */
class WorkingDirectory
{
public:
    WorkingDirectory()
        : previous (juce::File::getCurrentWorkingDirectory())
    {
        EXPECT_TRUE (folder.get().setAsCurrentWorkingDirectory());
    }

    ~WorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

    juce::StringArray contents() const
    {
        juce::StringArray names;

        for (const auto& entry :
             juce::RangedDirectoryIterator (folder.get(), false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        return names;
    }

private:
    TempFolder folder;
    juce::File previous;
};

class FlowLimits : public TakeFlowTest
{
protected:
    juce::String serveGzip (const juce::String& name, const juce::MemoryBlock& body)
    {
        LocalHttpServer::Route route;
        route.body = body;
        route.headers = "Content-Encoding: gzip\r\n";
        server.serve ("/" + name, route);
        return server.urlFor ("/" + name);
    }

    /** A 1 s stereo take at 48 kHz, full of 0.25. */
    juce::String toneUrl()
    {
        return serve ("tone.wav", writeFloatWav (sources.get().getChildFile ("tone.wav"), 48000,
                                                 constantChannels (2, 48000, 0.25f)));
    }

    static juce::String soxi (const char* option, const juce::String& path)
    {
        return runToolForOutput ({ "soxi", option, path }).output.trim();
    }
};

// Slowed to a quarter, the take would hold about 2^31 samples: the writer's block index
// overflowed int and read before the buffer (a crash after 44 s at 9.8 GB). It is refused before
// its samples are decoded, with the export's failure reply.
TEST_F (FlowLimits, AHugeTakeSlowedToAQuarterFailsWithItsReplyInsteadOfCrashing)
{
    const auto url = serveGzip ("huge.wav", hugeTakeBody());
    const auto reply = request (
        "export-audio", makeObject ({ { "id", "h" }, { "url", url }, { "filename", "slow" }, { "rate", 0.25 } }));

    EXPECT_EQ (juce::JSON::toString (reply, true),
               juce::JSON::toString (
                   makeObject ({ { "type", "audio-export-failed" },
                                 { "payload", makeObject ({ { "id", "h" }, { "take", "" }, { "path", "" } }) } }),
                   true));
    EXPECT_TRUE (libraryContents().isEmpty()) << libraryContents().joinIntoString (", ");
    EXPECT_EQ (MemoryBudget::process().inUse(), 0);
}

// A 1-frame source of 10 channels widens the mix of a long mono take to 10 x 2^29 floats (20 GiB,
// which overcommit grants and the zero fill does not): the mix is checked before it grows.
TEST_F (FlowLimits, AMixThatWouldOutgrowTheSampleCapFailsBeforeItGrows)
{
    const auto wide = serve (
        "wide.wav", writeFloatWav (sources.get().getChildFile ("wide.wav"), 48000, constantChannels (10, 1, 0.5f)));
    const auto huge = serveGzip ("huge.wav", hugeTakeBody());
    const auto mix = juce::Array<juce::var> { makeObject ({ { "url", wide } }), makeObject ({ { "url", huge } }) };

    const auto reply = request ("export-audio", makeObject ({ { "id", "m" }, { "mix", mix }, { "take", "wide" } }));
    EXPECT_EQ (typeOf (reply), "audio-export-failed");
    EXPECT_EQ (reply["payload"].getProperty ("take", "").toString(), "wide");
    EXPECT_FALSE (takesFolder().getChildFile ("wide.wav").exists());
    EXPECT_EQ (MemoryBudget::process().inUse(), 0);
}

// Decimal fields sent as text: a huge exponent is infinity, clamped like any number beyond the
// limit. The framework's reader overflowed on it, and gave rate 0.25 and gain 0: a silent file
// four times too long, answered "audio-exported".
TEST_F (FlowLimits, NumbersSentAsTextWithHugeExponentsAreClampedToTheirLimits)
{
    const auto url = toneUrl();
    const auto reply =
        request ("export-audio",
                 makeObject ({ { "id", "t" },
                               { "url", url },
                               { "filename", "text numbers" },
                               { "rate", "1e3246666666" },
                               { "gain", "1e3246666666" },
                               { "edits", makeObject ({ { "start", "-1e999999" }, { "fadeIn", "-1e999999" } }) } }));
    ASSERT_EQ (typeOf (reply), "audio-exported");

    // Rate 4: a quarter of the second; gain 2: 0.25 becomes 0.5 (the start read as 0 keeps it all).
    EXPECT_EQ (soxi ("-s", pathOf (reply)), "12000");
    const auto samples = decodeWithSox (juce::File (pathOf (reply)));
    ASSERT_FALSE (samples.empty());
    EXPECT_EQ (samples[samples.size() / 2], 1 << 30);
}

// A name starting with "~" is a path to the framework's getChildFile: the file landed in the
// working directory (usually HOME) and the page was told a relative path. Every output is the
// library folder's own child.
TEST_F (FlowLimits, NamesStartingWithATildeStayInTheLibraryWhereverTheAppWasStarted)
{
    const WorkingDirectory elsewhere;
    const auto tone = toneUrl();
    const auto raw = serveBytes ("raw.wav", juce::MemoryBlock ("not audio at all", 16));

    // Spelled out: the framework's getChildFile is what read "~" as a path.
    const auto inLibrary = [] (const char* name)
    { return juce::File (libraryFolder().getFullPathName() + "/" + name); };

    const auto saved =
        request ("save-audio", makeObject ({ { "id", "s" }, { "url", tone }, { "filename", "~decoded" } }));
    EXPECT_EQ (pathOf (saved), inLibrary ("~decoded.wav").getFullPathName());

    const auto rawSaved =
        request ("save-audio", makeObject ({ { "id", "r" }, { "url", raw }, { "filename", "~raw" } }));
    EXPECT_EQ (pathOf (rawSaved), inLibrary ("~raw.wav").getFullPathName());

    const auto exported =
        request ("export-audio", makeObject ({ { "id", "e" }, { "url", tone }, { "filename", "~exported" } }));
    EXPECT_EQ (pathOf (exported), inLibrary ("~exported.wav").getFullPathName());

    const auto take = request ("export-audio", makeObject ({ { "id", "k" }, { "url", tone }, { "take", "k1" } }));
    ASSERT_EQ (typeOf (take), "take-ready");
    drags.clear();
    send ("start-drag", makeObject ({ { "path", pathOf (take) }, { "as", "~dragged" } }));
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags.front(), juce::StringArray (fileUri (inLibrary ("~dragged.wav"))));

    EXPECT_TRUE (elsewhere.contents().isEmpty()) << elsewhere.contents().joinIntoString (", ");

    for (const auto* name : { "~decoded.wav", "~raw.wav", "~exported.wav", "~dragged.wav" })
        EXPECT_TRUE (inLibrary (name).existsAsFile()) << name;
}

// A field that is no string is missing (an object's text was "Object 0x…"), control characters
// leave names, a leading dot is kept, and a take id too long for a file name is cut as names are.
TEST_F (FlowLimits, NamesAreTheTextOfStringFieldsOnly)
{
    const auto tone = toneUrl();
    const auto raw = serveBytes ("raw.mp3", juce::MemoryBlock ("not audio at all", 16));
    const auto longTake = juce::String::repeatedString ("t", 400);

    const struct
    {
        const char* type;
        juce::var payload;
        juce::String fileName;
    } cases[] = {
        { "save-audio", makeObject ({ { "id", "obj" }, { "url", tone }, { "filename", makeObject ({ { "a", 1 } }) } }),
          "obj.wav" },
        { "save-audio", makeObject ({ { "id", "arr" }, { "url", tone }, { "filename", juce::Array<juce::var> { 1 } } }),
          "arr.wav" },
        { "save-audio",
          makeObject ({ { "id", "c" },
                        { "url", tone },
                        { "filename", "Line\nbreak\x7f"
                                      "\x01" } }),
          "Linebreak.wav" },
        { "save-audio", makeObject ({ { "id", "h" }, { "url", raw }, { "filename", ".hidden" } }), ".hidden.mp3" },
        { "export-audio", makeObject ({ { "id", "eo" }, { "url", tone }, { "filename", makeObject ({}) } }), "eo.wav" },
        { "export-audio", makeObject ({ { "id", "lt" }, { "url", tone }, { "take", longTake } }),
          juce::String::repeatedString ("t", maxFileNameStemBytes) + ".wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto reply = request (c.type, c.payload);
        EXPECT_EQ (juce::File (pathOf (reply)).getFileName(), c.fileName);
    }

    // A dragged take's `as` of "..." is a name ("....wav"), an object is none: the take itself.
    const auto take = request ("export-audio", makeObject ({ { "id", "k" }, { "url", tone }, { "take", "k2" } }));
    const struct
    {
        juce::var as;
        juce::File dragged;
    } drags_[] = {
        { "...", libraryFolder().getChildFile ("....wav") },
        { makeObject ({}), juce::File (pathOf (take)) },
    };

    for (const auto& c : drags_)
    {
        SCOPED_TRACE (c.dragged.getFileName());
        drags.clear();
        send ("start-drag", makeObject ({ { "path", pathOf (take) }, { "as", c.as } }));
        ASSERT_EQ (drags.size(), 1u);
        EXPECT_EQ (drags.front(), juce::StringArray (fileUri (c.dragged)));
    }
}

// A process killed mid-save, mid-export or mid-pack (a host crash) leaves its staging folders
// and temporary files; the next run's first use of each folder removes those untouched for
// hours, and leaves alone what may belong to an instance still running.
TEST_F (FlowLimits, TheNextRunRemovesOldLeftoversOfAKilledProcessAndKeepsYoungOnes)
{
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (7);
    const auto makeLeftover = [] (const juce::File& file, juce::Time modified)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("partial take"));
        EXPECT_TRUE (file.setLastModificationTime (modified));
        EXPECT_TRUE (file.getParentDirectory().setLastModificationTime (modified));
        return file;
    };

    const auto savedLeftover = makeLeftover (libraryFolder().getChildFile (".ruvo-Ab12Cd/output.wav"), old);
    const auto exportLeftover = makeLeftover (takesFolder().getChildFile (".ruvo-Ef34Gh/output.wav"), old);
    const auto youngLeftover =
        makeLeftover (libraryFolder().getChildFile (".ruvo-Ij56Kl/output.wav"), juce::Time::getCurrentTime());
    const auto someoneElses = makeLeftover (libraryFolder().getChildFile ("Loop.wav"), old);

    const auto tone = toneUrl();
    EXPECT_EQ (typeOf (request ("save-audio", makeObject ({ { "id", "s" }, { "url", tone } }))), "audio-saved");
    EXPECT_EQ (typeOf (request ("export-audio", makeObject ({ { "id", "e" }, { "url", tone }, { "take", "k" } }))),
               "take-ready");

    EXPECT_FALSE (savedLeftover.getParentDirectory().exists());
    EXPECT_FALSE (exportLeftover.getParentDirectory().exists());
    EXPECT_TRUE (youngLeftover.existsAsFile());
    EXPECT_TRUE (someoneElses.existsAsFile());
}

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
/** Lowers the process's address space to what it maps now plus `headroom` bytes. */
void limitAddressSpace (rlim_t headroom)
{
    rlim_t mapped = 0;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("VmSize:"))
            mapped = (rlim_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

    rlimit limit {};
    getrlimit (RLIMIT_AS, &limit);
    limit.rlim_cur = mapped + headroom;
    setrlimit (RLIMIT_AS, &limit);
}

// Under an address-space limit, the fetch's growing body and the export's resample buffer fail
// to allocate. The bad_alloc crossed libcurl's C frames and ended the worker without a reply (the
// page waited for ever); now each request is answered as failed and the process lives on.
TEST_F (FlowLimits, AllocationFailuresUnderAnAddressSpaceLimitAreAnsweredAsFailed)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // 768 MiB of silence behind a small gzip body; and a 16 Mi-frame take, a quarter of the speed
    // of which needs a 256 MiB buffer.
    const auto big = serveGzip ("big.wav", gzipSilentWav (768u << 20));
    const auto take = serveGzip ("take.wav", gzipSilentWav (16u << 20));

    EXPECT_EXIT (
        {
            limitAddressSpace (200u << 20);
            const auto saved = request ("save-audio", makeObject ({ { "id", "s" }, { "url", big } }));
            const auto exported =
                request ("export-audio", makeObject ({ { "id", "e" }, { "url", take }, { "rate", 0.25 } }));
            const auto ok =
                typeOf (saved) == "audio-save-failed" && typeOf (exported) == "audio-export-failed" && waitForWorkers();
            std::fprintf (stderr, "replies: %s, %s\n", typeOf (saved).toRawUTF8(), typeOf (exported).toRawUTF8());
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "replies: audio-save-failed, audio-export-failed");
}
#endif
} // namespace
