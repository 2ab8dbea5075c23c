// "save-audio" through the page's entry: real files under a temporary HOME, a real HTTP server.
#include "FlowTestSupport.h"

#include "takes/SaveFlow.h"

using namespace ruvo::test;

namespace
{
// Fixture for the "save-audio" tests. A test usually builds its payload with saveRequest, hands it
// to request or send, and then checks two things that must agree: the reply the page gets and what
// lies in the library folder.
class SaveFlow : public TakeFlowTest
{
protected:
    // The default filename is a void var, which leaves the property out of the payload, so a test
    // can tell "no filename" apart from an empty one.
    juce::var saveRequest (const juce::String& id, const juce::String& url, const juce::var& filename = {})
    {
        auto payload = makeObject ({ { "id", id }, { "url", url } });

        // An empty string is not void, so it is still sent as "filename": "".
        if (! filename.isVoid())
            payload.getDynamicObject()->setProperty ("filename", filename);

        return payload;
    }

    // Serves a stereo tone of 0.2 s. The format is also the route's extension, so "flac" is served
    // as tone.flac.
    juce::String toneUrl (const juce::String& format = "wav", double rate = 44100)
    {
        const auto file = makeTone (sources.get(), format, rate, 2, 0.2);
        return serve ("tone." + format, file);
    }
};

// The ':' and '?' of "My:Take?" are dropped, which gives MyTake.wav. The page's tag names must
// come out under RIFF INFO identifiers, such as title under INAM and date under ICRD.
TEST_F (SaveFlow, WritesA24BitWavWithTheTagsUnderTheLegalName)
{
    auto payload = saveRequest ("s1", toneUrl(), "My:Take?");
    // Only the first entry names std::pair: the list's element type is deduced from it, and the
    // other braces are converted to that type.
    for (const auto& [key, value] :
         { std::pair { "title", "Night" }, { "comment", "c" }, { "genre", "Lo-fi" }, { "date", "2026-12-21" } })
        payload.getDynamicObject()->setProperty (key, value);

    const auto reply = request ("save-audio", payload);
    const auto expected = libraryFolder().getChildFile ("MyTake.wav");

    // Comparing the whole reply as text also catches an extra, missing or reordered property,
    // which checks of single fields would let through.
    EXPECT_EQ (
        juce::JSON::toString (reply, true),
        juce::JSON::toString (
            makeObject ({ { "type", "audio-saved" },
                          { "payload", makeObject ({ { "id", "s1" }, { "path", expected.getFullPathName() } }) } }),
            true));
    ASSERT_TRUE (expected.existsAsFile());
    // The served tone has 16 bits, so 24 shows that the take was decoded and written anew, not
    // copied.
    EXPECT_EQ (runToolForOutput ({ "soxi", "-b", expected.getFullPathName() }).output.trim(), "24");
    EXPECT_EQ (runToolForOutput ({ "soxi", "-r", expected.getFullPathName() }).output.trim(), "44100");

    const auto info = readRiffInfo (expected);
    EXPECT_EQ (info.at ("INAM"), "Night");
    EXPECT_EQ (info.at ("GENR"), "Lo-fi");
    EXPECT_EQ (info.at ("ICRD"), "2026-12-21");
    // ISFT is not in the payload; the save adds it by itself.
    EXPECT_EQ (info.at ("ISFT"), "Ruvo");
    EXPECT_EQ (libraryContents(), juce::StringArray ({ "MyTake.wav" }));
}

// The cases share one library folder and one id, so their order matters: a "(2)" is expected only
// because an earlier case already took the plain name.
TEST_F (SaveFlow, NamesComeFromTheFileNameOrTheIdAndNeverOverwrite)
{
    const auto url = toneUrl();
    // A missing and an empty filename both fall back to the id, giving abc-123.wav and then
    // abc-123(2).wav. "Kick: 808" loses its colon and takes Kick 808.wav, so the plain "Kick 808"
    // becomes Kick 808(2).wav. "a/../b" loses its slashes and so cannot leave the folder. The last
    // name has 400 characters, more than common file systems allow.
    const struct
    {
        juce::var filename;
        // Expected name as UTF-8 bytes, or nullptr where the test only asks that the reported file
        // exists.
        const char* file;
    } cases[] = {
        { {}, "abc-123.wav" },
        { "", "abc-123(2).wav" },
        { "Kick: 808", "Kick 808.wav" },
        { "Kick 808", "Kick 808(2).wav" },
        { juce::String (juce::CharPointer_UTF8 ("\xd0\x9a\xd0\xb8\xd0\xba 808")), "\xd0\x9a\xd0\xb8\xd0\xba 808.wav" },
        { "a/../b", "a..b.wav" },
        { juce::String::repeatedString ("long", 100), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filename.toString());
        const auto reply = request ("save-audio", saveRequest ("abc-123", url, c.filename));
        EXPECT_EQ (typeOf (reply), "audio-saved");

        // The bytes go through CharPointer_UTF8 because juce::String's plain const char*
        // constructor is meant for ASCII, and one expected name is Cyrillic.
        if (c.file != nullptr)
            EXPECT_EQ (pathOf (reply),
                       libraryFolder().getChildFile (juce::CharPointer_UTF8 (c.file)).getFullPathName());
        else
            EXPECT_TRUE (juce::File (pathOf (reply)).existsAsFile());
    }

    // Nothing but the finished files: no temporary folders or partial files left.
    for (const auto& name : libraryContents())
        EXPECT_FALSE (name.startsWith (".")) << name;
}

// The tones are made at 48000 Hz where the WAV test uses 44100, so a save with one fixed output
// rate would fail one of the two. The format doubles as the id, which gives the files different
// names.
TEST_F (SaveFlow, OtherEncodersAreConvertedToWavAtTheirOwnRate)
{
    for (const auto* format : { "mp3", "flac", "ogg", "aiff" })
    {
        SCOPED_TRACE (format);
        const auto reply = request ("save-audio", saveRequest (format, toneUrl (format, 48000)));
        ASSERT_EQ (typeOf (reply), "audio-saved");
        const juce::File file (pathOf (reply));
        EXPECT_EQ (file.getFileExtension(), ".wav");
        EXPECT_EQ (runToolForOutput ({ "soxi", "-b", file.getFullPathName() }).output.trim(), "24");
        EXPECT_EQ (runToolForOutput ({ "soxi", "-r", file.getFullPathName() }).output.trim(), "48000");
    }
}

// When the bytes cannot be decoded, the save still succeeds and stores them unchanged. The
// extension then comes from the address: letter case and the query are ignored, "clip.WAV?dl=1"
// and "x.wave" give .wav, and "clip.ogg" gives .mp3.
TEST_F (SaveFlow, UndecodableBytesAreStoredRawWithTheExtensionTheAddressSuggests)
{
    juce::MemoryBlock bytes;
    // 48 is the length of the text without its terminating zero.
    bytes.append ("not audio at all, but kept as the server sent it", 48);

    const struct
    {
        const char* name;
        const char* extension;
    } cases[] = { { "clip.WAV?dl=1", ".wav" }, { "clip.ogg", ".mp3" }, { "x.wave", ".wav" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto payload = saveRequest ("raw", serveBytes (c.name, bytes));
        // A raw copy has no place for tags, so the title must leave the stored bytes as they were.
        payload.getDynamicObject()->setProperty ("title", "never stored");

        const auto reply = request ("save-audio", payload);
        ASSERT_EQ (typeOf (reply), "audio-saved");
        const juce::File file (pathOf (reply));
        // Only the extension is compared: the first and third cases both ask for raw.wav, and a
        // save does not overwrite.
        EXPECT_EQ (file.getFileExtension(), c.extension);
        EXPECT_EQ (readWhole (file), bytes);
    }
}

// An error page is no take: stored raw it would be a ".wav" or ".mp3" of HTML in the library,
// reported as saved. Only a successful answer is stored.
TEST_F (SaveFlow, ErrorAnswersAreNotStoredAsTakes)
{
    juce::MemoryBlock page;
    page.append ("<html>Gone</html>", 17);

    // The first address has no route. The other two answer with a body that could be stored, so it
    // has to be the status, 500 or 410, that makes the save fail.
    const struct
    {
        const char* name;
        juce::String url;
    } cases[] = {
        { "no such path", server.urlFor ("/missing.wav") },
        { "a server error", serveBytes ("broken.wav", page, 500) },
        { "gone", serveBytes ("gone.mp3", page, 410) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reply = request ("save-audio", saveRequest ("e", c.url));
        // A failed save still answers with the request's id, so the page can match it, and with an
        // empty path.
        EXPECT_EQ (juce::JSON::toString (reply, true),
                   R"({"type": "audio-save-failed", "payload": {"id": "e", "path": ""}})");
    }

    EXPECT_TRUE (libraryContents().isEmpty());
}

// A server may send a take gzip-encoded whether asked or not (a file stored compressed on a
// static host); a browser plays it, so the save must store the take, not the compressed bytes.
TEST_F (SaveFlow, AGzipEncodedAnswerIsSavedAsTheTakeItCarries)
{
    const auto tone = makeTone (sources.get(), "wav", 44100, 2, 0.2);
    // -k keeps the plain file, -n leaves its name and time out of the header, and -f overwrites an
    // older result.
    ASSERT_TRUE (runTool ({ "gzip", "-k", "-n", "-f", tone.getFullPathName() }));
    // gzip appends its suffix to the full name, so the extension "wav" is replaced by "wav.gz" to
    // find the file.
    const auto compressed = tone.withFileExtension ("wav.gz");
    ASSERT_TRUE (compressed.existsAsFile());

    // The route keeps the name tone.wav; only the Content-Encoding header says that the body is
    // compressed.
    LocalHttpServer::Route route;
    route.body = readWhole (compressed);
    route.headers = "Content-Encoding: gzip\r\n";
    server.serve ("/tone.wav", route);

    const auto reply = request ("save-audio", saveRequest ("z", server.urlFor ("/tone.wav"), "Zipped"));
    ASSERT_EQ (typeOf (reply), "audio-saved");
    const juce::File saved (pathOf (reply));
    EXPECT_EQ (saved.getFileName(), "Zipped.wav");
    // soxi can read these values only from a real WAV, and 24 bits rule out an unpacked copy of
    // the 16-bit source.
    EXPECT_EQ (runToolForOutput ({ "soxi", "-b", saved.getFullPathName() }).output.trim(), "24");
    EXPECT_EQ (runToolForOutput ({ "soxi", "-c", saved.getFullPathName() }).output.trim(), "2");
}

TEST_F (SaveFlow, AFailedWavLeavesNothingBesideTheRawCopyAndAFailedCopyLeavesNothing)
{
    // 1 s of 16-bit stereo: about 176 kB as served, about 265 kB as a 24-bit WAV.
    const auto source = makeTone (sources.get(), "wav", 44100, 2, 1.0);
    const auto url = serve ("full.wav", source);

    {
        // 220 * 1024 is 225,280 bytes: too little for the 24-bit WAV but enough for the served
        // bytes, so writing the WAV fails part way and the raw copy takes its place.
        const FileSizeLimit limit (220 * 1024);
        const auto reply = request ("save-audio", saveRequest ("w", url, "Raw"));
        ASSERT_EQ (typeOf (reply), "audio-saved");
        EXPECT_EQ (pathOf (reply), libraryFolder().getChildFile ("Raw.wav").getFullPathName());
        // Equality with the source proves that this is the raw copy and not a cut-off WAV under
        // the same name.
        EXPECT_EQ (readWhole (juce::File (pathOf (reply))), readWhole (source));
    }

    {
        // 65,536 bytes are too few for either form, so the raw copy fails as well and the request
        // is answered as failed.
        const FileSizeLimit limit (64 * 1024);
        const auto reply = request ("save-audio", saveRequest ("w", url, "Nothing"));
        EXPECT_EQ (juce::JSON::toString (reply, true),
                   R"({"type": "audio-save-failed", "payload": {"id": "w", "path": ""}})");
    }

    // Neither the partial WAV of the first save nor anything of the second may remain.
    EXPECT_EQ (libraryContents(), juce::StringArray ({ "Raw.wav" }));
}

TEST_F (SaveFlow, NothingToSaveIsAnsweredAsFailed)
{
    // Port 0 lets the system choose a free port. Closing the listener leaves an address where
    // nothing answers; the number has to be read before that, while the socket is still bound.
    juce::StreamingSocket closed;
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto closedPort = closed.getBoundPort();
    closed.close();

    // The two ways to get nothing: an answer without bytes, and no connection.
    const juce::String urls[] = {
        serveBytes ("empty.wav", {}),
        "http://localhost:" + juce::String (closedPort) + "/gone.wav",
    };

    for (const auto& url : urls)
    {
        SCOPED_TRACE (url);
        const auto reply = request ("save-audio", saveRequest ("f", url));
        EXPECT_EQ (juce::JSON::toString (reply, true),
                   R"({"type": "audio-save-failed", "payload": {"id": "f", "path": ""}})");
    }

    EXPECT_TRUE (libraryContents().isEmpty() || libraryContents() == juce::StringArray());
}

// These requests are dropped without a reply, unlike a failed fetch, which is answered with
// "audio-save-failed".
TEST_F (SaveFlow, RequestsWithoutIdOrWithARefusedAddressGetNoReply)
{
    const auto url = toneUrl();
    const juce::var payloads[] = {
        saveRequest ("", url),
        makeObject ({ { "url", url } }),
        saveRequest ("x", url.replace ("http://localhost", "http://127.0.0.1")),
        saveRequest ("x", "HTTPS://example.invalid/a.wav"),
        saveRequest ("x", "file:///etc/passwd"),
        saveRequest ("x", ""),
        juce::var ("a string payload"),
        juce::var(),
    };

    for (const auto& payload : payloads)
        send ("save-audio", payload);

    EXPECT_TRUE (waitForWorkers());
    // The predicate is never true, so the loop runs its full 200 ms. A reply still queued for the
    // message thread would arrive here, after the workers are done, and be caught by the next
    // check.
    runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_TRUE (replies.empty());
    EXPECT_FALSE (libraryFolder().getChildFile ("x.wav").exists());
}

TEST_F (SaveFlow, TheIdIsEchoedExactlyAsThePageSentIt)
{
    const auto url = toneUrl();

    // Characters that a reply must escape to reach the page intact: quotes, line breaks, a
    // backslash, a closing script tag, and U+2028 and U+2029, which JSON allows raw but older
    // JavaScript string literals do not.
    for (const auto& id :
         { juce::String ("say \"hi\""), juce::String ("line\nbreak\r\n"),
           juce::String::fromUTF8 ("sep\xe2\x80\xa8para\xe2\x80\xa9"), juce::String ("back\\slash</script>"),
           juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x99\xab") })
    {
        SCOPED_TRACE (id);
        // A fixed filename keeps these odd ids out of the file names, so only the echo is under
        // test.
        auto payload = saveRequest (id, url, "echo");
        const auto reply = request ("save-audio", payload);
        EXPECT_EQ (reply["payload"]["id"].toString(), id);
        EXPECT_EQ (typeOf (reply), "audio-saved");
    }
}

TEST_F (SaveFlow, AnIdOutsideTheBasicPlaneIsEchoedAsThePageWroteIt)
{
    // As a page's JSON.stringify writes it: the emoji as raw UTF-8, not as escapes.
    const auto id = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9 take");
    harness->send ("{\"type\":\"save-audio\",\"payload\":{\"id\":\"" + id + "\",\"url\":\"" + toneUrl() + "\"}}", 1);
    ASSERT_TRUE (waitForReplies (1));
    EXPECT_EQ (replies.front()["payload"]["id"].toString(), id);
}

// A save that has been sent does not depend on the editor: its worker finishes the file, and only
// the reply is dropped.
TEST_F (SaveFlow, ClosingTheEditorStillWritesTheFileAndSendsNothing)
{
    send ("save-audio", saveRequest ("late", toneUrl(), "late"));
    closeEditorOnly();
    EXPECT_TRUE (waitForWorkers());
    runMessageLoopUntil ([] { return false; }, 100);

    EXPECT_TRUE (replies.empty());
    EXPECT_TRUE (libraryFolder().getChildFile ("late.wav").existsAsFile());
}

TEST_F (SaveFlow, WorkersStoppedWhileTheModuleGoesAnswerNothingAndLeaveNothing)
{
    LocalHttpServer::Route stalled;
    // 1 << 20 bytes, zeroed. The server stops part way through them, so the fetches are still
    // waiting when the workers are told to stop.
    stalled.body.setSize (1 << 20, true);
    stalled.behaviour = LocalHttpServer::Behaviour::stallMidBody;
    server.serve ("/stalled.wav", stalled);
    const auto url = server.urlFor ("/stalled.wav");

    // One save, one export to a take and one export to the library, so all three kinds of request
    // are caught in the middle of a fetch.
    send ("save-audio", saveRequest ("s", url, "Stalled"));
    send ("export-audio", makeObject ({ { "id", "e" }, { "url", url }, { "take", "t1" } }));
    send ("export-audio", makeObject ({ { "id", "f" }, { "url", url } }));
    runMessageLoopUntil ([] { return false; }, 300);
    // Without this check the test could pass with nothing running, and the stop below would prove
    // nothing.
    ASSERT_EQ (BackgroundWorkers::running(), 3);

    // What the last processor's destructor does: the fetches end at once.
    EXPECT_TRUE (BackgroundWorkers::stopAllAndWait (5000));
    runMessageLoopUntil ([] { return false; }, 200);

    EXPECT_TRUE (replies.empty());
    auto left = libraryContents();
    // The export with a take identifier may already have made the .takes folder, so the folder
    // itself does not count as something left behind.
    left.removeString (".takes");
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString (", ");
}

// Checks the parser alone, without a server. An empty filename takes its stem from the id, the
// title goes to INAM, and ISFT is added.
TEST (SaveRequestParsing, DefaultsAndRefusals)
{
    const auto request = [] (const char* id, const char* url, const char* filename) {
        return makeObject ({ { "id", id }, { "url", url }, { "filename", filename }, { "title", "T" } });
    };

    const auto parsed = parseSaveRequest (request ("id-1", "https://x.example/a.wav", ""));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (parsed->stem, "id-1");
    EXPECT_EQ (parsed->tags["INAM"], "T");
    EXPECT_EQ (parsed->tags["ISFT"], "Ruvo");

    EXPECT_FALSE (parseSaveRequest (request ("", "https://x.example/a.wav", "n")).has_value());
    // Plain http to a remote host is refused, although the flow tests above save over http from
    // localhost.
    EXPECT_FALSE (parseSaveRequest (request ("i", "http://example.com/a.wav", "n")).has_value());
}
} // namespace
