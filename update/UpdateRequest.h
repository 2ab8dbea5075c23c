#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The largest installer accepted, 512 MiB. */
constexpr juce::int64 largestInstallerSize = 536870912;

/** The release storage's address prefix on a host: "https://" + host + the public releases path. */
juce::String releaseUrlPrefix (const juce::String& storageHost);

/** The public releases path every release address carries after its host. */
constexpr const char* releasesPath = "/storage/v1/object/public/releases/";

/** Where installers may come from: address prefixes, and whether the releases path on a
    loopback server ("http(s)://localhost:PORT" or "http(s)://127.0.0.1:PORT") counts too. */
struct ReleaseLocations
{
    juce::StringArray prefixes;
    bool loopbackServers = false;
};

/** A checked "download-update" request: the installer's address, its SHA-256 (64 lower-case
    hex digits), its file name and its size in bytes, and where it was allowed to come from,
    which every redirect of the download must keep to as well. */
struct UpdateRequest
{
    juce::String url;
    juce::String sha256;
    juce::String filename;
    juce::int64 size = 0;
    ReleaseLocations allowed;
};

/** Either a request that passed every check, or the text of the first check that failed. */
struct UpdateRequestCheck
{
    std::optional<UpdateRequest> request;
    juce::String error;
};

/** The address rule of a release: an allowed prefix, no "?", "#", backslash, ".." or escaped
    dot, slash or backslash, and "/" + the file name at its end. Pure; any thread. */
bool isReleaseUrl (const juce::String& url, const juce::String& filename, const ReleaseLocations& allowed);

/** Reads "url", "sha256", "filename" and "size" from the payload (missing or mistyped fields
    take empty text and 0; nothing is trimmed) and checks them in order: the file name is
    `installerName` exactly; the address passes isReleaseUrl; the
    SHA-256 is 64 lower-case hex digits, not all zeros; 1 <= size <= largestInstallerSize. Pure; any thread. */
UpdateRequestCheck checkUpdateRequest (const juce::var& payload, const juce::String& installerName,
                                       const ReleaseLocations& allowed);
