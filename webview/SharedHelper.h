#pragma once

#include "webview/HelperProtocol.h"
#include "webview/NativeIntegration.h"
#include "webview/WebViewDiagnosis.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace ruvo
{
class HelperProcess;

/** The web view helper process that every editor of this process using one profile folder
    shares, and each editor's view in it: one helper and one WebKit network process however many
    editors are open. The helper starts with its first view and ends with its last (its commands
    close); one that ends by itself (a crash, a kill) ends every view in it, and views opened
    after that start a new one.

    Frames arrive on the message thread (HelperProcess reads them there) and are routed by view id;
    ids are never used twice in a process, so what was still on its way to a closed view is
    dropped.

    Message thread only.
*/
class SharedHelper
{
public:
    /** What a view hears of the helper, on the message thread, and only while its View lives. */
    struct Client
    {
        /** Every frame for the view but its page messages. */
        std::function<void (HelperProtocol::FrameType, std::string body)> frame;

        /** A page message, decoded. */
        std::function<void (NativeIntegration::PageEvent)> pageEvent;

        /** The helper ended: with the problem it reported for all views, if any, and its exit
            status (HelperProcess::getExitStatus). */
        std::function<void (std::optional<WebViewDiagnosis::Problem>, int exitStatus)> helperEnded;
    };

    /** One view in a shared helper. Destroying it closes the view; with the last view, the
        helper goes (without waiting for it, as HelperProcess does). */
    class View
    {
    public:
        ~View();

        /** Sends a command for this view; dropped once the helper has ended. */
        void send (HelperProtocol::FrameType, std::string body);

        pid_t getProcessId() const;
        std::uint32_t getId() const { return id; }

    private:
        friend class SharedHelper;
        View (std::shared_ptr<SharedHelper>, std::uint32_t);

        std::shared_ptr<SharedHelper> helper;
        const std::uint32_t id;

        JUCE_DECLARE_NON_COPYABLE (View)
    };

    /** Opens a view of the socket window at the scale (ScaleSource::scaleText) in the helper for
        this profile, starting one from the executable if none runs. Nothing when no helper can
        be started.
    */
    static std::unique_ptr<View> openView (const juce::File& executable, const juce::File& profileFolder,
                                           unsigned long socketWindow, const std::string& scaleText, Client);

    /** The helper for this profile, started from the executable if none runs (nothing when none
        can be started). Holding it keeps it running without a view: an editor about to show
        lets the helper start while its window is made. */
    static std::shared_ptr<SharedHelper> running (const juce::File& executable, const juce::File& profileFolder);

    /** How many views the helper for this profile serves now (0 when none runs); for tests. */
    static int viewsServedFor (const juce::File& executable, const juce::File& profileFolder);

    ~SharedHelper();

private:
    SharedHelper() = default;

    void frameArrived (HelperProtocol::Frame&&);
    void pageEventArrived (std::uint32_t viewId, NativeIntegration::PageEvent&&);
    void ended();
    void forget();
    void closeView (std::uint32_t viewId);

    std::unique_ptr<HelperProcess> process;
    std::string key; // its place among the running helpers
    std::map<std::uint32_t, Client> views;
    std::optional<WebViewDiagnosis::Problem> reportedProblem; // said for every view
    std::atomic<bool> processEnded { false };                 // set on the I/O thread

    JUCE_DECLARE_NON_COPYABLE (SharedHelper)
};
} // namespace ruvo
