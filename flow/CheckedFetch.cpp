#include "flow/CheckedFetch.h"

#include <curl/curl.h>

#include <limits>
#include <strings.h>

namespace
{
// How often a transfer in progress looks at the stop flags and its time bounds.
constexpr int pollMs = 20;

struct EasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct MultiDeleter
{
    void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** One hop: what the callbacks learn while libcurl runs it. */
struct Hop
{
    CURL* easy = nullptr;
    const CheckedFetchSink* sink = nullptr;
    double lastByteMs = 0;
    bool headersDone = false;
    bool sawLocation = false;
    bool redirecting = false; // this answer is a redirect: its body is nobody's
    bool answered = false;
    bool abandoned = false;
    int status = 0;
};

/** A sink's callback, kept from throwing into libcurl's C frames (an allocation failing while a
    body grows): what it throws abandons the fetch, which then ends with its reply like any other. */
template <typename Call>
bool callSink (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return false;
    }
}

/** The final answer is told to the caller. */
bool answer (Hop& hop)
{
    hop.answered = true;

    if (hop.sink->onAnswer && ! callSink ([&] { return hop.sink->onAnswer (hop.status); }))
    {
        hop.abandoned = true;
        return false;
    }

    return true;
}

/** Called once the headers of an answer are complete. An interim (1xx) answer is skipped; a
    redirect is noted for the loop (libcurl resolves its target only once the hop is over);
    anything else is the final answer. */
bool headersComplete (Hop& hop)
{
    long status = 0;
    curl_easy_getinfo (hop.easy, CURLINFO_RESPONSE_CODE, &status);

    if (status >= 100 && status < 200)
    {
        hop.sawLocation = false;
        return true;
    }

    hop.headersDone = true;
    hop.status = (int) status;
    hop.redirecting = status >= 300 && status < 400 && hop.sawLocation;
    return hop.redirecting || answer (hop);
}

/** A "Location" header with a value. Looked at as bytes: a server's header need not be text. */
bool isLocationHeader (const char* data, size_t bytes)
{
    constexpr char name[] = "location:";
    constexpr size_t nameLength = sizeof (name) - 1;

    if (bytes <= nameLength || strncasecmp (data, name, nameLength) != 0)
        return false;

    for (size_t i = nameLength; i < bytes; ++i)
        if (data[i] != ' ' && data[i] != '\t' && data[i] != '\r' && data[i] != '\n')
            return true;

    return false;
}

size_t onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& hop = *static_cast<Hop*> (user);
    const auto bytes = size * count;
    hop.lastByteMs = nowMs();

    const auto blankLine = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');

    if (! hop.headersDone && isLocationHeader (data, bytes))
        hop.sawLocation = true;

    // Any count but the one given makes libcurl abandon the transfer.
    if (blankLine && ! headersComplete (hop))
        return 0;

    return bytes;
}

size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& hop = *static_cast<Hop*> (user);
    const auto bytes = size * count;
    hop.lastByteMs = nowMs();

    if (! hop.headersDone && ! headersComplete (hop))
        return 0;

    if (hop.redirecting)
        return bytes;

    if (hop.sink->onBody && ! callSink ([&] { return hop.sink->onBody (data, bytes); }))
    {
        hop.abandoned = true;
        return 0;
    }

    // After the sink: its wait for memory is no silence of the server.
    hop.lastByteMs = nowMs();
    return bytes;
}

bool configure (CURL* easy, const juce::String& address, const CheckedFetchOptions& options, Hop& hop)
{
    const auto ok = curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS,
                                      (long) juce::jmax (1, options.connectTimeoutMs)) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_WRITEDATA, &hop) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
                    curl_easy_setopt (easy, CURLOPT_HEADERDATA, &hop) == CURLE_OK;

    if (! ok)
        return false;

    if (options.decodeContent && curl_easy_setopt (easy, CURLOPT_ACCEPT_ENCODING, "") != CURLE_OK)
        return false;

    if (options.maxBodyBytes > 0 &&
        curl_easy_setopt (easy, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) options.maxBodyBytes) != CURLE_OK)
        return false;

    if (options.receiveBufferBytes > 0 &&
        curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, (long) options.receiveBufferBytes) != CURLE_OK)
        return false;

    if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedWindowMs > 0)
    {
        const auto windowSeconds = (long) ((options.lowSpeedWindowMs + 999) / 1000);

        if (curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, (long) options.lowSpeedBytesPerSecond) != CURLE_OK ||
            curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, windowSeconds) != CURLE_OK)
            return false;
    }

    return true;
}

/** Runs one hop to its end. */
CheckedFetchEnd run (Hop& hop, const CheckedFetchOptions& options, double deadlineMs)
{
    std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());

    if (multi == nullptr || curl_multi_add_handle (multi.get(), hop.easy) != CURLM_OK)
        return CheckedFetchEnd::broken;

    auto end = CheckedFetchEnd::broken;

    for (;;)
    {
        int running = 0;

        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
            break;

        int queued = 0;
        bool finished = false;

        while (auto* message = curl_multi_info_read (multi.get(), &queued))
        {
            if (message->msg != CURLMSG_DONE)
                continue;

            finished = true;
            const auto result = message->data.result;

            if (hop.abandoned)
                end = CheckedFetchEnd::abandoned;
            else if (result == CURLE_OK)
                end = CheckedFetchEnd::complete;
            else if (result == CURLE_OPERATION_TIMEDOUT && options.lowSpeedBytesPerSecond > 0 && hop.headersDone)
                end = CheckedFetchEnd::stalled;
        }

        if (finished || running == 0)
            break;

        if (options.stop.isRaised())
        {
            end = CheckedFetchEnd::stopped;
            break;
        }

        if (options.idleTimeoutMs > 0 && nowMs() - hop.lastByteMs > options.idleTimeoutMs)
        {
            end = CheckedFetchEnd::idle;
            break;
        }

        if (nowMs() > deadlineMs)
        {
            end = CheckedFetchEnd::outOfTime;
            break;
        }

        if (curl_multi_poll (multi.get(), nullptr, 0, pollMs, nullptr) != CURLM_OK)
            break;
    }

    curl_multi_remove_handle (multi.get(), hop.easy);
    return end;
}
} // namespace

CheckedFetchResult fetchCheckingEveryHop (const juce::String& address, const CheckedFetchOptions& options,
                                          const CheckedFetchSink& sink)
{
    const auto deadlineMs =
        options.maxDurationMs > 0 ? nowMs() + options.maxDurationMs : std::numeric_limits<double>::infinity();
    auto next = address;
    CheckedFetchResult result;

    for (int redirects = 0;; ++redirects)
    {
        if (options.stop.isRaised())
        {
            result.end = CheckedFetchEnd::stopped;
            return result;
        }

        std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
        Hop hop;
        hop.easy = easy.get();
        hop.sink = &sink;
        hop.lastByteMs = nowMs(); // the wait for the first byte counts as well

        if (easy == nullptr || ! configure (easy.get(), next, options, hop))
            return result;

        result.end = run (hop, options, deadlineMs);
        result.status = hop.status;
        result.answered = hop.answered;

        if (result.end != CheckedFetchEnd::complete || ! hop.redirecting)
            return result;

        char* location = nullptr;

        // A Location libcurl could make no address of: the redirect itself is the answer.
        if (curl_easy_getinfo (easy.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr)
        {
            if (! answer (hop))
                result.end = CheckedFetchEnd::abandoned;

            result.answered = true;
            return result;
        }

        result.redirect = juce::String::fromUTF8 (location);

        if (redirects >= options.maxRedirects)
        {
            result.end = CheckedFetchEnd::tooManyRedirects;
            return result;
        }

        if (! options.allowRedirectTo || ! options.allowRedirectTo (result.redirect))
        {
            result.end = CheckedFetchEnd::refusedRedirect;
            return result;
        }

        next = result.redirect;
        result.redirect = {};
    }
}
