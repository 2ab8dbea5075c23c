// libFuzzer entry: any "download-update" payload a page can send goes through the request check,
// and whatever the check lets through holds every promise the download relies on: an allowed
// address without a query, fragment, backslash or "..", ending in the installer's name, a
// 64-digit lower-case SHA-256 and a size in range. Built only with RUVO_BUILD_FUZZERS.
#include "update/UpdateRequest.h"
#include "webview/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
void check (bool promise)
{
    if (! promise)
        std::abort();
}

void checkAccepted (const UpdateRequestCheck& result, const juce::String& installer, const ReleaseLocations& allowed)
{
    if (! result.request.has_value())
    {
        check (result.error.isNotEmpty());
        return;
    }

    const auto& request = *result.request;
    auto allowedPrefix = false;

    for (const auto& prefix : allowed.prefixes)
        allowedPrefix = allowedPrefix || request.url.startsWith (prefix);

    const auto loopback = request.url.startsWith ("http://localhost:") ||
                          request.url.startsWith ("https://localhost:") ||
                          request.url.startsWith ("http://127.0.0.1:") || request.url.startsWith ("https://127.0.0.1:");

    check (allowedPrefix || (allowed.loopbackServers && loopback));
    check (! request.url.containsAnyOf ("?#\\") && ! request.url.contains (".."));
    check (request.url.endsWith ("/" + installer) && request.filename == installer);
    check (request.sha256.length() == 64 && request.sha256.containsOnly ("0123456789abcdef"));
    check (request.size >= 1 && request.size <= largestInstallerSize);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto parsed = ruvo::readJson (std::string_view (reinterpret_cast<const char*> (data), size));
    const auto payload = parsed.value_or (juce::var());
    const juce::String installer ("Ruvo-Linux-x86_64.deb");

    for (const auto loopbackServers : { false, true })
    {
        ReleaseLocations allowed;
        allowed.prefixes.add (releaseUrlPrefix ("releases.ruvo.example"));
        allowed.loopbackServers = loopbackServers;
        checkAccepted (checkUpdateRequest (payload, installer, allowed), installer, allowed);
    }

    return 0;
}
