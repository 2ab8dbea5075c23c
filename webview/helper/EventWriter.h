#pragma once

#include "webview/HelperProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

/** Writes the helper's event frames to the editor. A frame with nothing queued before it goes
    out from the sending thread at once, as far as the pipe takes it (a reply's round trip is
    mostly such hand-overs, and a large message is not copied first); what the pipe does not
    take waits for a thread of its own, so that the GTK thread goes back to WebKit at once
    instead of waiting for the editor to drain the pipe. Frames go out in the order they were
    sent. Send from the GTK thread.
*/
class EventWriter
{
public:
    /** onBroken runs on the writer thread once, when the editor's end is gone. */
    EventWriter (int fdToWrite, std::function<void()> onBroken)
        : fd (fdToWrite),
          broken (std::move (onBroken)),
          thread ([this] { run(); })
    {
        // The sending thread must never wait for the editor.
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    }

    /** Stops after the frame being written; what is still queued is dropped. */
    ~EventWriter()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }

        wake.notify_one();
        thread.join();
    }

    void send (ruvo::HelperProtocol::FrameType type, std::uint32_t viewId, std::string_view body)
    {
        const auto header = ruvo::HelperProtocol::encodeHeader (type, viewId, body.size());
        std::string_view parts[] = { header, body };
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (gone || stopping)
                return;

            // With nothing queued and nothing being written, the frame is the next one out.
            if (queue.empty() && ! writing)
            {
                writeWhatFits (parts);

                if (parts[0].empty() && parts[1].empty())
                    return;
            }

            auto rest = std::string (parts[0]);
            rest.append (parts[1]);
            queue.push_back (std::move (rest));
        }

        wake.notify_one();
    }

    /** Waits until everything queued has been written (or the editor's end is gone), at most
        the time given; for a last frame before the helper exits.
    */
    void drain (std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock (mutex);
        drained.wait_for (lock, bound, [this] { return (queue.empty() && ! writing) || stopping || gone; });
    }

private:
    void run()
    {
        for (;;)
        {
            std::string frame;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return stopping || ! queue.empty(); });

                if (stopping)
                    return;

                frame = std::move (queue.front());
                queue.pop_front();
                writing = true;
            }

            const auto written = writeAll (frame);
            {
                const std::lock_guard<std::mutex> lock (mutex);
                writing = false;
                gone = ! written;
            }
            drained.notify_all();

            if (! written)
            {
                broken();
                return;
            }
        }
    }

    /** Writes all of it, waiting for the pipe to take it; false once the editor's end is gone. */
    bool writeAll (std::string_view bytes) const
    {
        while (! bytes.empty())
        {
            const auto written = ::write (fd, bytes.data(), bytes.size());

            if (written < 0 && errno == EAGAIN)
            {
                pollfd writable { fd, POLLOUT, 0 };
                ::poll (&writable, 1, -1);
                continue;
            }

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            bytes.remove_prefix (static_cast<std::size_t> (written));
        }

        return true;
    }

    /** Writes as much of the parts as the pipe takes now without waiting; what is left of them
        stays in them. A broken pipe is left for the writer thread to find.
    */
    void writeWhatFits (std::string_view (&parts)[2]) const
    {
        for (;;)
        {
            iovec vectors[] = { { const_cast<char*> (parts[0].data()), parts[0].size() },
                                { const_cast<char*> (parts[1].data()), parts[1].size() } };
            const auto written = ::writev (fd, vectors, 2);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return;

            const auto fromHeader = std::min (static_cast<std::size_t> (written), parts[0].size());
            parts[0].remove_prefix (fromHeader);
            parts[1].remove_prefix (static_cast<std::size_t> (written) - fromHeader);

            if (parts[1].empty())
                return;
        }
    }

    const int fd;
    std::function<void()> broken;
    std::mutex mutex;
    std::condition_variable wake, drained;
    std::deque<std::string> queue; // guarded by mutex
    bool stopping = false;         // guarded by mutex
    bool writing = false;          // guarded by mutex
    bool gone = false;             // guarded by mutex
    std::thread thread;
};
