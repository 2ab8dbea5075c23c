#pragma once

#include "webview/DescriptorWatch.h"
#include "webview/HelperProtocol.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace ruvo
{
/** One running web view helper process and its two channels (a socket for commands, a pipe for
    events).

    Events are read on the message thread as they arrive, from its own event loop (a frame
    handed over from another thread would cost a wake-up of the message thread on every round
    trip), never waiting for more: a slow helper or a large message does not block it.
    Commands the socket cannot take at once wait for a thread of its own. Create and destroy it
    on one thread (the message thread); send() may be called from any thread.
*/
class HelperProcess
{
public:
    /** Called on the message thread for every frame the helper sends, in order. It may delete
        the HelperProcess; no frame comes after that.
    */
    using FrameCallback = std::function<void (HelperProtocol::Frame&&)>;

    /** Called once on the I/O thread after the last frame has been handed to the frame callback,
        when the helper has closed its end (it exited, crashed or was killed) or broke the
        protocol.
    */
    using EndCallback = std::function<void()>;

    /** Starts the executable with the arguments; its commands socket becomes fd 3 and its
        events pipe fd 4. Returns nothing when it cannot be started.
    */
    static std::unique_ptr<HelperProcess> start (const juce::File& executable, const juce::StringArray& arguments,
                                                 FrameCallback onFrame, EndCallback onEnd);

    /** Ends the helper without waiting for it: closes its commands, which makes it quit
        cleanly, and hands the process to HelperReaper, which kills it if it has not gone after
        a short while and reaps it. Returns at once, also for a helper that is wedged or stopped.
    */
    ~HelperProcess();

    /** Sends a frame for a view to the helper: at once when nothing is queued before it, otherwise through
        the I/O thread, in order either way. While the message thread handles a frame of the
        helper's, what is sent waits and leaves in one write when it is done, so that a reply's
        frames reach the helper together. Frames sent after the helper ended are dropped. */
    void send (std::uint32_t viewId, HelperProtocol::FrameType type, std::string body);

    pid_t getProcessId() const { return processId; }

    /** The helper's exit status once the end callback has run, or -1 if it was killed by a
        signal or its status could not be seen (it is left for the reaper). Any thread.
    */
    int getExitStatus() const { return exitStatus.load(); }

private:
    HelperProcess (pid_t, int commandFd, int eventFd, int wakeFd, FrameCallback, EndCallback);

    void run();
    /** One call of eventsReadable on the stack (a frame's callback may run a nested event
        loop, which reads on): the destructor marks every one, and none touches us after that. */
    struct ReadingScope
    {
        bool deleted = false;
        ReadingScope* outer = nullptr;
    };

    void eventsReadable();
    bool readAvailable (const ReadingScope&, const FrameCallback&);
    void stopReading();
    bool writePending();
    /** Writes what it can of the pieces at once if nothing is queued, and queues the rest;
        true when anything was queued. outgoingLock held. */
    bool writeOrQueue (std::string* pieces, std::size_t count);
    void holdBackSends();
    void releaseHeldSends();
    void wake();
    void peekExitStatus();

    const pid_t processId;
    int commandFd, eventFd, wakeFd;
    std::shared_ptr<const FrameCallback> onFrame; // kept alive by a call that deletes us
    EndCallback onEnd;

    std::mutex outgoingLock;
    std::deque<std::string> outgoing;     // guarded by outgoingLock
    std::vector<std::string> heldBack;    // guarded by outgoingLock
    bool holdingBack = false;             // guarded by outgoingLock
    std::size_t outgoingOffset = 0;       // I/O thread only
    HelperProtocol::FrameReader incoming; // message thread only
    // Small: a large message's header comes with a little of its body, the rest is read in place.
    std::vector<char> readBuffer = std::vector<char> (64 * 1024);
    std::unique_ptr<DescriptorWatch> eventsWatch; // message thread only: while the events are read
    ReadingScope* readingScopes = nullptr;        // message thread only: the innermost call reading

    std::atomic<bool> stopping { false };
    std::atomic<bool> eventsEnded { false }; // the I/O thread is to report the end
    bool incomingFailed = false;             // written before eventsEnded is raised
    std::atomic<int> exitStatus { -1 };
    std::thread ioThread;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};
} // namespace ruvo
