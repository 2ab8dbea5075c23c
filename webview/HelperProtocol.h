#pragma once

// The framed pipe protocol between the editor and the web view helper process. Plain C++ with
// no framework, because the helper links GTK and WebKit and must not link JUCE.
//
// A frame is a 4-byte little-endian body length, a 1-byte frame type, the 4-byte little-endian
// id of the view it is for, then the body. Texts are UTF-8. The helper reads commands on file
// descriptor 3 and writes events on file descriptor 4.
//
// One helper serves every editor of a host process that uses one profile folder: each editor
// has a view of its own, named by an id the editor side gives it and never uses again. View id
// 0 is the helper as a whole.
//
// Pure functions and a value type: callable on any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ruvo::HelperProtocol
{
enum class FrameType : std::uint8_t
{
    // Editor to helper.
    openView = 'O',      // body: the X window id of the editor's XEmbed socket and its scale (openViewBody)
    closeView = 'C',     // body: empty; an unknown view is ignored
    addUserScript = 'U', // body: a script run at document start in every frame of every load
    loadUrl = 'L',       // body: the address
    evaluate = 'E',      // body: request id (u32, 0 = no result wanted), then the script
    dragFiles = 'D',     // body: a text/uri-list (URIs, each ended by CR LF) to drag out
    setScale = 'S',      // body: the scale the editor is drawn at, as ScaleSource::scaleText
    key = 'k',           // body: a key the editor received for the page, as KeyForwarding::keyText

    // Helper to editor.
    plugWindow = 'W',       // body: the X window id of the helper's plug, in decimal
    pageMessage = 'M',      // body: the text the page passed to the message handler
    pageLoaded = 'P',       // body: the address that finished loading
    evaluationResult = 'R', // body: request id (u32), 1 byte ok, then JSON text or error text
    startFailed = 'F',      // view 0; body: the keyword of WebViewDiagnosis's problem, before it exits
    unhandledKey = 'K',     // body: a key the page did not handle, outside editable content
    viewEnded = 'X',        // body: why the view went (viewEndedBody); the helper serves the others on
};

/** The helper as a whole, in frames that concern every view (startFailed). */
constexpr std::uint32_t helperViewId = 0;

/** The file descriptors the helper finds its pipes on. */
constexpr int helperCommandFd = 3;
constexpr int helperEventFd = 4;

/** The page's message handler, as window.webkit.messageHandlers.<name>. It exists only in the
    script world below, which the page's own scripts (and those of any frame) cannot enter.
*/
constexpr const char* scriptMessageHandlerName = "ruvo";

/** The helper's own script world: it decides which frames may pass messages to the handler. */
constexpr const char* scriptWorldName = "ruvo";

/** The DOM event by which the page environment hands a message's text to that world. */
constexpr const char* pageMessageEventName = "ruvo-page-message";

/** Page messages above this size (UTF-8 bytes) are refused in the helper, before they cross the
    pipe: far above the largest real message (pack chunks stay below a few MiB), far below what
    could exhaust the helper's memory.
*/
constexpr std::size_t maxPageMessageSize = 64u * 1024u * 1024u;

/** A JavaScript function expression for the page environment's postMessage: it hands its
    argument, as text, to the helper's script world. The built-ins are taken once, so that a
    page that replaces them later still reaches the native side.
*/
inline std::string pagePostMessageExpression()
{
    return std::string ("(function (target, dispatch, PageMessage) { return function (text) { dispatch.call "
                        "(target, new PageMessage (\"") +
           pageMessageEventName +
           "\", { detail: String (text) })); }; }) (window, EventTarget.prototype.dispatchEvent, CustomEvent)";
}

/** Frames above this size are treated as a broken peer, not allocated. */
constexpr std::uint32_t maxBodySize = 512u * 1024u * 1024u;

constexpr std::size_t headerSize = 9;

struct Frame
{
    FrameType type;
    std::uint32_t viewId;
    std::string body;
};

inline void appendU32 (std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<char> ((value >> shift) & 0xffu));
}

inline std::uint32_t readU32 (std::string_view bytes)
{
    std::uint32_t value = 0;

    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t> (bytes[static_cast<std::size_t> (i)]);

    return value;
}

/** The header alone, so that a large body can be written without copying it. */
inline std::string encodeHeader (FrameType type, std::uint32_t viewId, std::size_t bodySize)
{
    std::string header;
    appendU32 (header, static_cast<std::uint32_t> (bodySize));
    header.push_back (static_cast<char> (type));
    appendU32 (header, viewId);
    return header;
}

inline std::string encodeFrame (FrameType type, std::uint32_t viewId, std::string_view body)
{
    auto frame = encodeHeader (type, viewId, body.size());
    frame.append (body);
    return frame;
}

/** Body of an "open view" command: the socket's window id and the scale's text
    (ScaleSource::scaleText), separated by a space. */
inline std::string openViewBody (unsigned long socketWindow, std::string_view scaleText)
{
    return std::to_string (socketWindow) + " " + std::string (scaleText);
}

struct OpenView
{
    unsigned long socketWindow;
    std::string scaleText;
};

/** Nothing unless the body starts with a nonzero decimal window id and a space. */
inline std::optional<OpenView> parseOpenViewBody (std::string_view body)
{
    const auto space = body.find (' ');

    if (space == 0 || space == std::string_view::npos || space > 20)
        return {};

    unsigned long window = 0;

    for (const auto digit : body.substr (0, space))
    {
        if (digit < '0' || digit > '9' || window > (~0ul - 9) / 10)
            return {};

        window = window * 10 + static_cast<unsigned long> (digit - '0');
    }

    if (window == 0)
        return {};

    return OpenView { window, std::string (body.substr (space + 1)) };
}

/** Why a view ended, in a "view ended" event: a WebViewDiagnosis keyword where its web process
    died before showing a page, these words otherwise. */
constexpr const char* viewEndedCrashed = "crashed";        // its web process ended after a page showed
constexpr const char* viewEndedSocketGone = "socket-gone"; // the editor's socket window went

/** Body of a "drag files" command: the URIs as a text/uri-list. */
inline std::string uriListBody (const std::string* uris, std::size_t count)
{
    std::string body;

    for (std::size_t i = 0; i < count; ++i)
        body.append (uris[i]).append ("\r\n");

    return body;
}

/** Body of an "evaluate" command. */
inline std::string evaluateBody (std::uint32_t requestId, std::string_view script)
{
    std::string body;
    appendU32 (body, requestId);
    body.append (script);
    return body;
}

/** Body of an "evaluation result" event. */
inline std::string evaluationResultBody (std::uint32_t requestId, bool ok, std::string_view text)
{
    std::string body;
    appendU32 (body, requestId);
    body.push_back (ok ? '\1' : '\0');
    body.append (text);
    return body;
}

struct Evaluation
{
    std::uint32_t requestId;
    std::string script;
};

struct EvaluationResult
{
    std::uint32_t requestId;
    bool ok;
    std::string text;
};

inline std::optional<Evaluation> parseEvaluateBody (std::string_view body)
{
    if (body.size() < 4)
        return {};

    return Evaluation { readU32 (body), std::string (body.substr (4)) };
}

inline std::optional<EvaluationResult> parseEvaluationResultBody (std::string_view body)
{
    if (body.size() < 5)
        return {};

    return EvaluationResult { readU32 (body), body[4] != '\0', std::string (body.substr (5)) };
}

/** Collects bytes as they arrive from a pipe and cuts them into frames. A large frame's body
    is collected in its own string once its header has arrived, and the reader may read the
    rest of it straight there (bodySpace), so that a megabyte message is copied once, by the
    read, instead of into a buffer, then out of it.
*/
class FrameReader
{
public:
    /** Bodies at least this long are collected in their own string, allocated when the header
        arrives; those above the most grow in the buffer as their bytes come, so that a header
        alone never claims more memory than any real message needs. */
    static constexpr std::size_t largeBody = 64 * 1024;
    static constexpr std::size_t largeBodyMost = 64 * 1024 * 1024;

    void append (const char* data, std::size_t size)
    {
        if (large.has_value())
        {
            const auto taken = std::min (size, large->body.size() - largeFilled);
            std::memcpy (large->body.data() + largeFilled, data, taken);
            largeFilled += taken;
            data += taken;
            size -= taken;
        }

        buffer.append (data, size);
        startLargeBody();
    }

    struct Space
    {
        char* data;
        std::size_t size;
    };

    /** Where the rest of a large body being collected can be read to, or nothing while no large
        body is waiting for bytes (then bytes go through append). After reading there, tell how
        many bytes came with bodyFilled.
    */
    std::optional<Space> bodySpace()
    {
        if (! large.has_value() || largeFilled == large->body.size())
            return {};

        return Space { large->body.data() + largeFilled, large->body.size() - largeFilled };
    }

    void bodyFilled (std::size_t count) { largeFilled += count; }

    /** The next complete frame, if one has arrived. After a malformed header, failed() is true
        and no more frames come out.
    */
    std::optional<Frame> next()
    {
        if (large.has_value())
        {
            if (largeFilled < large->body.size())
                return {};

            auto frame = std::move (large);
            large.reset();
            startLargeBody();
            return frame;
        }

        const auto bodySize = pendingBodySize();

        if (! bodySize.has_value() || buffer.size() - start - headerSize < *bodySize)
            return {};

        const auto available = std::string_view (buffer).substr (start);
        Frame frame { static_cast<FrameType> (available[4]), readU32 (available.substr (5)),
                      std::string (available.substr (headerSize, *bodySize)) };
        consume (headerSize + *bodySize);
        startLargeBody();
        return frame;
    }

    bool failed() const { return broken; }

    /** Hands back a large frame's body once it has been used, for the next large body to be read
        into: a fresh megabyte would be paged in and cleared again for every large message. Only
        a body of up to a few megabytes is kept. */
    void recycle (std::string&& used)
    {
        if (used.capacity() >= largeBody && used.capacity() <= largeBodyKept)
            spare = std::move (used);
    }

private:
    static constexpr std::size_t largeBodyKept = 8 * 1024 * 1024;

    static bool isKnownType (std::uint8_t type)
    {
        switch (static_cast<FrameType> (type))
        {
        case FrameType::addUserScript:
        case FrameType::loadUrl:
        case FrameType::evaluate:
        case FrameType::dragFiles:
        case FrameType::setScale:
        case FrameType::key:
        case FrameType::unhandledKey:
        case FrameType::plugWindow:
        case FrameType::pageMessage:
        case FrameType::pageLoaded:
        case FrameType::evaluationResult:
        case FrameType::startFailed:
        case FrameType::openView:
        case FrameType::closeView:
        case FrameType::viewEnded:
            return true;
        }

        return false;
    }

    /** The body size in the header at the start of what is unread, once the header is there
        and valid; a malformed header breaks the reader. */
    std::optional<std::uint32_t> pendingBodySize()
    {
        if (broken || buffer.size() - start < headerSize)
            return {};

        const auto available = std::string_view (buffer).substr (start);
        const auto bodySize = readU32 (available);

        if (bodySize > maxBodySize || ! isKnownType (static_cast<std::uint8_t> (available[4])))
        {
            broken = true;
            return {};
        }

        return bodySize;
    }

    /** A large body whose frame is not in the buffer whole moves to a string of its own. */
    void startLargeBody()
    {
        if (large.has_value())
            return;

        const auto bodySize = pendingBodySize();

        if (! bodySize.has_value() || *bodySize < largeBody || *bodySize > largeBodyMost ||
            buffer.size() - start - headerSize >= *bodySize)
            return;

        const auto type = static_cast<FrameType> (buffer[start + 4]);
        const auto viewId = readU32 (std::string_view (buffer).substr (start + 5));
        const auto arrived = buffer.size() - start - headerSize;
        auto body = std::exchange (spare, {});
        body.assign (*bodySize, '\0');
        large = Frame { type, viewId, std::move (body) };
        std::memcpy (large->body.data(), buffer.data() + start + headerSize, arrived);
        largeFilled = arrived;
        consume (headerSize + arrived);
    }

    void consume (std::size_t count)
    {
        start += count;

        // Drop what has been consumed once it dominates the buffer, so it does not grow.
        if (start == buffer.size())
        {
            buffer.clear();
            start = 0;
        }
        else if (start > buffer.size() / 2)
        {
            buffer.erase (0, start);
            start = 0;
        }
    }

    std::string buffer;
    std::size_t start = 0;
    bool broken = false;
    std::optional<Frame> large; // a large body being collected, with what has arrived of it
    std::size_t largeFilled = 0;
    std::string spare; // a used large body's memory, for the next one
};
} // namespace ruvo::HelperProtocol
