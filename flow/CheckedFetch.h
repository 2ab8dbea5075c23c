#pragma once

#include "flow/StopFlag.h"

#include <juce_core/juce_core.h>

#include <functional>

/** An HTTP(S) GET driven through libcurl with redirects followed here, one hop at a time, so that
    every address the fetch is sent to passes the caller's rule before it is asked: libcurl's own
    following would go on to plain http on any host. The answer that is not a followed redirect
    is the final one; its status and its body reach the caller as they arrive.

    Worker threads only: it blocks for as long as the transfer runs.
*/
struct CheckedFetchOptions
{
    /** Where a redirect may lead (the absolute target); one it refuses ends the fetch. */
    std::function<bool (const juce::String& target)> allowRedirectTo;
    int maxRedirects = 5;
    /** The longest time to reach a server (name look-up and connection). */
    int connectTimeoutMs = 20000;
    /** The longest time without a byte, headers or body, on any hop; 0: no bound. */
    int idleTimeoutMs = 0;
    /** libcurl's speed floor: below this many bytes a second for lowSpeedWindowMs the fetch
        ends as stalled; 0: no floor. */
    int lowSpeedBytesPerSecond = 0;
    int lowSpeedWindowMs = 0;
    /** The whole fetch, redirects included; 0: no bound. */
    int maxDurationMs = 0;
    /** A longer final body fails, at once when its length is stated; 0: no cap. */
    juce::int64 maxBodyBytes = 0;
    /** Asks for compressed answers and decodes them, as a browser does. */
    bool decodeContent = false;
    /** libcurl's receive buffer, the largest piece handed over at once; 0: libcurl's own. */
    int receiveBufferBytes = 0;
    /** Once raised, the fetch ends within about 20 ms, even while the server is silent. */
    StopFlag stop;
};

/** What the caller does with the final answer. Either may return false to abandon the fetch; they
    run inside libcurl's C frames, so anything they throw abandons the fetch there as well. */
struct CheckedFetchSink
{
    /** The final answer's status, once its headers are in and before any of its body. */
    std::function<bool (int status)> onAnswer;
    /** The next piece of the final answer's body. */
    std::function<bool (const char* data, size_t size)> onBody;
};

enum class CheckedFetchEnd
{
    complete,         // the final answer arrived in full
    broken,           // no connection, a failed handshake, a connection cut, a body over the cap
    refusedRedirect,  // a redirect led where the rule does not allow
    tooManyRedirects, // one more redirect than maxRedirects
    abandoned,        // a sink callback returned false
    stopped,          // a stop flag was raised
    idle,             // idleTimeoutMs passed without a byte
    stalled,          // below the speed floor
    outOfTime         // maxDurationMs passed
};

struct CheckedFetchResult
{
    CheckedFetchEnd end = CheckedFetchEnd::broken;
    /** The last answer's status (0 when none came): the final one, or the redirect not followed. */
    int status = 0;
    /** True once the final answer's headers had arrived (onAnswer was called). */
    bool answered = false;
    /** The redirect target that was refused or not followed; else empty. */
    juce::String redirect;
};

CheckedFetchResult fetchCheckingEveryHop (const juce::String& address, const CheckedFetchOptions& options,
                                          const CheckedFetchSink& sink);
