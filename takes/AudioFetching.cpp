#include "takes/AudioFetching.h"

#include "takes/AudioUrl.h"

#include <curl/curl.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <new>

namespace
{
// How often a transfer in progress looks at the stop flag and the time since the last byte.
constexpr int pollMs = 20;

struct EasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct MultiDeleter
{
    void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
};

/** What the callbacks share with the loop that drives the transfer. */
struct Transfer
{
    juce::MemoryBlock body; // its size is the capacity; `received` bytes of it are the body
    size_t received = 0;
    juce::int64 maxBodyBytes = 0;
    MemoryBudget::Claim* claim = nullptr;
    StopFlag stop;
    double lastByteMs = 0;
    double deadlineMs = 0;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Makes room for `needed` bytes, growing by half as much again so that a long body is moved a
    few times only, the claim first. Nothing escapes into curl's C frames: a failed allocation is
    false, and the transfer is abandoned. */
bool makeRoom (Transfer& transfer, size_t needed)
{
    if (needed <= transfer.body.getSize())
        return true;

    const auto capacity = juce::jmin ((juce::int64) needed + (juce::int64) (needed / 2) + 65536, transfer.maxBodyBytes);

    if (transfer.claim != nullptr && ! transfer.claim->resize (capacity, transfer.stop))
        return false;

    try
    {
        transfer.body.setSize ((size_t) capacity);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto bytes = size * count;

    // Any count but the one given makes curl abandon the transfer.
    if ((juce::int64) (transfer.received + bytes) > transfer.maxBodyBytes ||
        ! makeRoom (transfer, transfer.received + bytes))
        return 0;

    std::memcpy (static_cast<char*> (transfer.body.getData()) + transfer.received, data, bytes);
    transfer.received += bytes;
    // After the copy: a wait for the memory claim is no silence of the server.
    transfer.lastByteMs = nowMs();
    return bytes;
}

size_t onHeader (char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*> (user)->lastByteMs = nowMs();
    return size * count;
}

bool stopped (const FetchOptions& options) { return options.stop.isRaised(); }

bool configure (CURL* easy, const juce::String& address, const FetchOptions& options, Transfer& transfer)
{
    // The framework's web stream has one time-out for both connecting and stalling (and counts
    // a wait for the first byte as a stall), so the transfer is driven here instead.
    return curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
           // A body sent compressed (asked for or not) arrives as the server's file, as a browser
           // plays it; the body cap counts the bytes after decoding.
           curl_easy_setopt (easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, options.connectTimeoutMs)) ==
               CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) options.maxBodyBytes) == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
           curl_easy_setopt (easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
}

/** Runs the transfer to its end; true only when curl finished it without error. */
bool run (CURL* easy, const FetchOptions& options, Transfer& transfer)
{
    std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());

    if (multi == nullptr || curl_multi_add_handle (multi.get(), easy) != CURLM_OK)
        return false;

    bool finished = false, ok = false;

    while (! finished)
    {
        int running = 0;

        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
            break;

        int queued = 0;

        while (auto* message = curl_multi_info_read (multi.get(), &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                finished = true;
                ok = message->data.result == CURLE_OK;
            }
        }

        if (finished || running == 0 || stopped (options) || nowMs() - transfer.lastByteMs > options.timeoutMs ||
            nowMs() > transfer.deadlineMs)
            break;

        if (curl_multi_poll (multi.get(), nullptr, 0, pollMs, nullptr) != CURLM_OK)
            break;
    }

    curl_multi_remove_handle (multi.get(), easy);
    return finished && ok;
}

/** Where a finished answer sends the fetch next: empty when it is no redirect. */
juce::String redirectTarget (CURL* easy)
{
    long status = 0;
    char* location = nullptr;

    if (curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 300 || status > 399 ||
        curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr)
        return {};

    return juce::String::fromUTF8 (location);
}
} // namespace

bool fetchToMemory (const juce::String& address, juce::MemoryBlock& destination, const FetchOptions& options)
{
    // It blocks for the whole transfer: on the message thread that would freeze the host's UI.
    jassert (! juce::MessageManager::existsAndIsCurrentThread());

    destination.reset();
    constexpr int maxRedirects = 5;
    auto next = address;
    const auto deadlineMs = nowMs() + juce::jmax (0, options.maxDurationMs);

    // Redirects are followed here, one at a time, so every hop passes the same rule as the
    // page's own address: curl would follow one to plain http on any host.
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        if (stopped (options))
            return false;

        // A redirect's body is dropped, and so is what it claimed.
        if (options.bodyClaim != nullptr)
            options.bodyClaim->resize (0);

        std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
        Transfer transfer;
        transfer.maxBodyBytes = options.maxBodyBytes;
        transfer.claim = options.bodyClaim;
        transfer.stop = options.stop;
        transfer.deadlineMs = deadlineMs;
        transfer.lastByteMs = nowMs(); // the wait for the first byte counts as well

        if (easy == nullptr || ! configure (easy.get(), next, options, transfer) ||
            ! run (easy.get(), options, transfer) || stopped (options))
            return false;

        const auto target = redirectTarget (easy.get());

        if (target.isEmpty())
        {
            long status = 0;

            if (options.successStatusOnly &&
                (curl_easy_getinfo (easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 ||
                 status > 299))
                return false;

            // Shrinking in place; the claim follows it down.
            transfer.body.setSize (transfer.received);
            destination.swapWith (transfer.body);

            if (options.bodyClaim != nullptr)
                options.bodyClaim->resize ((juce::int64) destination.getSize());

            return true;
        }

        if (! isAllowedAudioUrl (target))
            return false;

        next = target;
    }

    return false;
}
