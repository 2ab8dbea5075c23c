/*
 * Decides whether a requested installer download may go ahead. checkUpdateRequest() copies the
 * payload into an UpdateRequest, then tests the file name, address, digest and size in that order;
 * the first test to fail supplies the reason. The address rule, isReleaseUrl(), depends only on
 * its arguments, so the downloader applies it to redirect targets too.
 */
#include "update/UpdateRequest.h"

#include "flow/PayloadNumbers.h"

namespace
{
bool isLoopbackReleaseUrl (const juce::String& url)
{
    for (const auto* origin : { "http://localhost:", "http://127.0.0.1:", "https://localhost:", "https://127.0.0.1:" })
    {
        if (! url.startsWith (origin))
            continue;

        const auto rest = url.substring ((int) strlen (origin));
        const auto port = rest.upToFirstOccurrenceOf ("/", false, false);

        if (port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789") &&
            rest.substring (port.length()).startsWith (releasesPath))
            return true;
    }

    return false;
}

} // namespace

bool isReleaseUrl (const juce::String& url, const juce::String& filename, const ReleaseLocations& allowed)
{
    bool hasPrefix = allowed.loopbackServers && isLoopbackReleaseUrl (url);

    // An empty prefix is skipped, since every address starts with the empty string and would pass.
    for (const auto& prefix : allowed.prefixes)
        hasPrefix = hasPrefix || (prefix.isNotEmpty() && url.startsWith (prefix));

    // Escaped dots, slashes and backslashes count as themselves: a server decoding them would
    // step out of the releases path. Release addresses need none of them.
    const auto lower = url.toLowerCase();
    // Tested in lower case because "%2E" and "%2e" are the same escape.
    const auto escapesAPathCharacter = lower.contains ("%2e") || lower.contains ("%2f") || lower.contains ("%5c");

    // Without the ban on "?", an address ending in "other?x=/" plus the file name would pass the
    // last test while its path names another file.
    return hasPrefix && ! url.containsAnyOf ("?#\\") && ! url.contains ("..") && ! escapesAPathCharacter &&
           url.fromLastOccurrenceOf ("/", false, false) == filename;
}

namespace
{
// 64 zeros is what a file that cannot be read back hashes as; asked for, it would pass one.
bool isSha256Text (const juce::String& text)
{
    // Upper-case digits are refused: the downloader compares this text exactly with sha256Hex()'s
    // lower-case output, so they could never match.
    return text.length() == 64 && text.containsOnly ("0123456789abcdef") && ! text.containsOnly ("0");
}
} // namespace

juce::String releaseUrlPrefix (const juce::String& storageHost) { return "https://" + storageHost + releasesPath; }

UpdateRequestCheck checkUpdateRequest (const juce::var& payload, const juce::String& installerName,
                                       const ReleaseLocations& allowed)
{
    UpdateRequest request;
    request.url = payload.getProperty ("url", "").toString();
    request.sha256 = payload.getProperty ("sha256", "").toString();
    request.filename = payload.getProperty ("filename", "").toString();
    // A missing size becomes 0 and is refused below as a bad size.
    request.size = payloadInteger<juce::int64> (payload.getProperty ("size", 0), 0);
    request.allowed = allowed;

    if (request.filename != installerName)
        return { {}, "not this platform's installer" };

    if (! isReleaseUrl (request.url, request.filename, allowed))
        return { {}, "not a Ruvo release URL" };

    if (! isSha256Text (request.sha256))
        return { {}, "no SHA-256" };

    if (request.size < 1 || request.size > largestInstallerSize)
        return { {}, "bad size" };

    return { request, {} };
}
