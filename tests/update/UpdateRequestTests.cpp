// The update request check: every rule, in the order the checks run.
#include "TestSupport.h"

#include "update/UpdateRequest.h"

#include <gtest/gtest.h>

#include <limits>

using ruvo::test::makeObject;

namespace
{
// Given to each check as this platform's installer name and compared exactly, so a change of case
// or one added space is enough for a refusal.
const juce::String installer = "Ruvo-Linux-x86_64.deb";
// Ends in a slash, since names and subfolders are appended to it directly.
const juce::String prefix = releaseUrlPrefix ("releases.ruvo.example");
const juce::String goodUrl = prefix + installer;
// Sixteen hex digits four times over: 64, in lower case. The SHA-256 rows derive from it: one
// dropped gives 63, one added gives 65, and dropping one before adding a space or a "g" keeps the
// length at 64, so that only the check of the characters can refuse it.
const juce::String goodSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Starts from a payload that passes every rule and replaces one property, so a refusal can only
// come from the rule for that key. With "size" set to 0, for example, the name, address and hash
// are still good and the size alone is at fault.
juce::var payloadWith (const juce::String& key, const juce::var& value)
{
    auto payload =
        makeObject ({ { "url", goodUrl }, { "sha256", goodSha }, { "filename", installer }, { "size", 1000 } });
    // Overwrites the default of the same key; a key outside the four would be added beside them.
    payload.getDynamicObject()->setProperty (juce::Identifier (key), value);
    return payload;
}

// Leaves one property out altogether, so that the check meets a missing value rather than a wrong
// one.
juce::var payloadWithout (const juce::String& key)
{
    // Sets the address to the value it already has, which yields the unchanged good payload to
    // remove from.
    auto payload = payloadWith ("url", goodUrl);
    payload.getDynamicObject()->removeProperty (juce::Identifier (key));
    return payload;
}
} // namespace

// The expected text tells which rule refused a row, so a payload refused for the wrong reason
// fails as well. The sizes 0 and 536870913 lie just outside the accepted range. The text
// 18446744073709552616 is 2^64 + 1000: reduced to 64 bits it would become 1000, an acceptable
// size, and the row would wrongly pass.
TEST (UpdateRequest, EachRuleRejectsWithItsText)
{
    // Written out in full, so a change of wording in the check has to be made here too. The
    // installer text also answers a payload that is absent or not an object, as neither has a
    // filename that could match.
    const juce::String wrongInstaller = "not this platform's installer";
    const juce::String wrongUrl = "not a Ruvo release URL";
    const juce::String wrongSha = "no SHA-256";
    const juce::String wrongSize = "bad size";

    const struct
    {
        const char* name;
        juce::var payload;
        juce::String error;
    } cases[] = {
        { "no payload", juce::var(), wrongInstaller },
        { "payload not an object", juce::var ("download"), wrongInstaller },
        { "installer name in other case", payloadWith ("filename", "ruvo-linux-x86_64.deb"), wrongInstaller },
        { "another platform's installer", payloadWith ("filename", "Ruvo-Windows-Setup.exe"), wrongInstaller },
        { "space after the name", payloadWith ("filename", installer + " "), wrongInstaller },
        // The name is checked before the address, so a bad address with a bad name says "installer".
        { "bad name and bad address", makeObject ({ { "url", "ftp://x" }, { "filename", "x" } }), wrongInstaller },
        { "space before the address", payloadWith ("url", " " + goodUrl), wrongUrl },
        { "space after the address", payloadWith ("url", goodUrl + " "), wrongUrl },
        { "query", payloadWith ("url", goodUrl + "?download=1"), wrongUrl },
        { "query before the name", payloadWith ("url", prefix + "?x=/" + installer), wrongUrl },
        { "fragment", payloadWith ("url", prefix + "#/" + installer), wrongUrl },
        { "backslash", payloadWith ("url", prefix + "a\\" + installer), wrongUrl },
        { "dot dot", payloadWith ("url", prefix + "../releases/" + installer), wrongUrl },
        { "dot dot without a slash", payloadWith ("url", prefix + "v1..2/" + installer), wrongUrl },
        // Escaped, the same steps out of the releases path on a server that decodes them.
        { "escaped dot dot", payloadWith ("url", prefix + "%2e%2e/private/" + installer), wrongUrl },
        { "escaped dot dot in capitals", payloadWith ("url", prefix + ".%2E/private/" + installer), wrongUrl },
        { "escaped slash", payloadWith ("url", prefix + "..%2fprivate/" + installer), wrongUrl },
        { "escaped backslash", payloadWith ("url", prefix + "%5C/" + installer), wrongUrl },
        { "last segment another file", payloadWith ("url", prefix + "Ruvo-Windows-Setup.exe"), wrongUrl },
        { "last segment in other case", payloadWith ("url", prefix + "ruvo-linux-x86_64.deb"), wrongUrl },
        { "plain http",
          payloadWith ("url", "http://releases.ruvo.example/storage/v1/object/public/releases/" + installer),
          wrongUrl },
        { "another host", payloadWith ("url", releaseUrlPrefix ("evil.example") + installer), wrongUrl },
        { "host as a prefix of another",
          payloadWith ("url",
                       "https://releases.ruvo.example.evil.example/storage/v1/object/public/releases/" + installer),
          wrongUrl },
        { "scheme in upper case", payloadWith ("url", "HTTPS" + goodUrl.substring (5)), wrongUrl },
        { "loopback not allowed here",
          payloadWith ("url", "https://127.0.0.1:8443/storage/v1/object/public/releases/" + installer), wrongUrl },
        { "missing address", payloadWithout ("url"), wrongUrl },
        { "upper-case hex", payloadWith ("sha256", goodSha.toUpperCase()), wrongSha },
        { "63 digits", payloadWith ("sha256", goodSha.dropLastCharacters (1)), wrongSha },
        { "65 digits", payloadWith ("sha256", goodSha + "0"), wrongSha },
        { "space after the digits", payloadWith ("sha256", goodSha.dropLastCharacters (1) + " "), wrongSha },
        { "not hex", payloadWith ("sha256", goodSha.dropLastCharacters (1) + "g"), wrongSha },
        { "missing SHA-256", payloadWithout ("sha256"), wrongSha },
        // What a file that cannot be read back hashes as: it would pass an unverified file.
        { "64 zeros", payloadWith ("sha256", juce::String::repeatedString ("0", 64)), wrongSha },
        { "size 0", payloadWith ("size", 0), wrongSize },
        { "size -1", payloadWith ("size", -1), wrongSize },
        { "size one over 512 MiB", payloadWith ("size", (juce::int64) 536870913), wrongSize },
        { "size far too large", payloadWith ("size", (juce::int64) 1 << 40), wrongSize },
        { "missing size", payloadWithout ("size"), wrongSize },
        { "size as text", payloadWith ("size", "big"), wrongSize },
        // Beyond int64's range: none may be cast with undefined behaviour or wrap into range.
        { "size 1e300", payloadWith ("size", 1e300), wrongSize },
        { "size -1e300", payloadWith ("size", -1e300), wrongSize },
        { "size NaN", payloadWith ("size", std::numeric_limits<double>::quiet_NaN()), wrongSize },
        { "size 2^64 + 1000 as text", payloadWith ("size", "18446744073709552616"), wrongSize },
        { "size with a huge exponent as text", payloadWith ("size", "1e3246666666"), wrongSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto check = checkUpdateRequest (c.payload, installer, { { prefix }, false });
        // A refusal has two halves: no request is handed out, and the text names the rule.
        EXPECT_FALSE (check.request.has_value());
        EXPECT_EQ (check.error, c.error);
    }
}

// The counterpart of the refusals: both ends of the size range are inclusive, 1 and 536870912 (512
// * 1024 * 1024). The subfolder row shows that folders may stand between the prefix and the
// installer's name, and 1000.0 that a whole number held as a double is accepted and comes out as
// the integer 1000.
TEST (UpdateRequest, AcceptsReleasesUpToTheLargestSize)
{
    const struct
    {
        const char* name;
        juce::var payload;
        juce::int64 size;
    } cases[] = {
        { "one byte", payloadWith ("size", 1), 1 },
        { "exactly 512 MiB", payloadWith ("size", (juce::int64) 536870912), 536870912 },
        { "in a subfolder", payloadWith ("url", prefix + "3.6.0/" + installer), 1000 },
        { "size as a whole double", payloadWith ("size", 1000.0), 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto check = checkUpdateRequest (c.payload, installer, { { prefix }, false });
        // Has to be an ASSERT: the lines below dereference the optional, so the test must stop
        // here when it is empty. The check's own text is printed as the reason.
        ASSERT_TRUE (check.request.has_value()) << check.error;
        EXPECT_EQ (check.request->size, c.size);
        EXPECT_EQ (check.request->sha256, goodSha);
        EXPECT_EQ (check.request->filename, installer);
        EXPECT_TRUE (check.error.isEmpty());
    }
}

TEST (UpdateRequest, LoopbackServersOnlyWhenAllowedAndOnlyOnTheReleasesPath)
{
    const auto at = [] (const juce::String& url) { return payloadWith ("url", url); };
    // Begins with a slash, so it can directly follow a host and port.
    const juce::String path = juce::String (releasesPath) + installer;

    const struct
    {
        juce::String url;
        bool accepted;
    } cases[] = {
        { "https://127.0.0.1:8443" + path, true },
        { "https://localhost:8443" + path, true },
        { "http://localhost:5173" + path, true },
        { "http://127.0.0.1:1" + path, true },
        { "https://127.0.0.1" + path, false },        // no port
        { "https://127.0.0.1:84a3" + path, false },   // port not digits
        { "https://127.0.0.1:844300" + path, false }, // too long for a port
        { "https://127.0.0.2:8443" + path, false },   // another address
        { "https://localhost.evil.example:1" + path, false },
        { "https://127.0.0.1:8443/other/" + installer, false },
        { "https://127.0.0.1:8443" + juce::String (releasesPath) + "../" + installer, false },
        { goodUrl, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        // Passing true is what admits the loopback rows. Only acceptance is compared here, not the
        // text of a refusal.
        EXPECT_EQ (checkUpdateRequest (at (c.url), installer, { { prefix }, true }).request.has_value(), c.accepted);
    }
}
