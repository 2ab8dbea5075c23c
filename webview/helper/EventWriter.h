#pragma once

#include "webview/HelperProtocol.h"

#include <condition_variable>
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

    void send (ruvo::HelperProtocol::FrameType type, std::string_view body)
    {
        auto frame = ruvo::HelperProtocol::encodeHeader (type, body.size());
        frame.reserve (frame.size() + body.size());
        frame.append (body);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            queue.push_back (std::move (frame));
        }

        wake.notify_one();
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
            }

            if (! writeAll (frame))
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
    std::condition_variable wake;
    std::deque<std::string> queue; // guarded by mutex
    bool stopping = false;         // guarded by mutex
    std::thread thread;
};
