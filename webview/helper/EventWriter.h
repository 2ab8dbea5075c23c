#pragma once

#include "webview/HelperProtocol.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

/** Writes the helper's event frames to the editor on a thread of its own, so that the GTK
    thread goes back to WebKit at once instead of waiting for the editor to drain the pipe.
    Frames go out in the order they were queued. Queue from the GTK thread.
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
        auto frame = ruvo::HelperProtocol::encodeHeader (type, viewId, body.size());
        frame.reserve (frame.size() + body.size());
        frame.append (body);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            queue.push_back (std::move (frame));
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

    bool writeAll (std::string_view bytes) const;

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
