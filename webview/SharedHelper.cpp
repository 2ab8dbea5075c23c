#include "webview/SharedHelper.h"

#include "webview/HelperProcess.h"

#include <juce_events/juce_events.h>

#include <unistd.h>
#include <vector>

namespace ruvo
{
namespace
{
namespace Protocol = HelperProtocol;

/** The helpers running for this process, by executable and profile. Message thread only. */
std::map<std::string, std::weak_ptr<SharedHelper>>& runningHelpers()
{
    static std::map<std::string, std::weak_ptr<SharedHelper>> helpers;
    return helpers;
}

std::string keyFor (const juce::File& executable, const juce::File& profileFolder)
{
    return (executable.getFullPathName() + "\n" + profileFolder.getFullPathName()).toStdString();
}

std::uint32_t newViewId()
{
    // Never 0 (the helper as a whole), never again in this process.
    static std::uint32_t last = Protocol::helperViewId;
    return ++last == Protocol::helperViewId ? ++last : last;
}
} // namespace

std::shared_ptr<SharedHelper> SharedHelper::running (const juce::File& executable, const juce::File& profileFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto key = keyFor (executable, profileFolder);
    auto& helpers = runningHelpers();
    auto helper = helpers[key].lock();

    // One whose process has ended is on its way out (its views hear of it soon): not joined.
    if (helper != nullptr && helper->processEnded)
    {
        helper->forget();
        helper.reset();
    }

    if (helper == nullptr)
    {
        helper.reset (new SharedHelper());
        helper->key = key;
        std::weak_ptr<SharedHelper> weakHelper = helper;
        auto* endedFlag = &helper->processEnded;

        const juce::StringArray arguments { "--parent=" + juce::String ((int) getpid()),
                                            "--profile=" + profileFolder.getFullPathName() };

        // Frames arrive on the message thread as the helper sends them and go to their view at
        // once: a reply's round trip passes through no queue of ours. The helper is held while
        // one is handled, since its last view may close from there.
        helper->process = HelperProcess::start (
            executable, arguments,
            [weakHelper] (Protocol::Frame&& frame)
            {
                if (auto self = weakHelper.lock())
                    self->frameArrived (std::move (frame));
            },
            [weakHelper, endedFlag]
            {
                // The process member is destroyed (and this thread joined) before the flag.
                *endedFlag = true;
                juce::MessageManager::callAsync (
                    [weakHelper]
                    {
                        if (auto self = weakHelper.lock())
                            self->ended();
                    });
            });

        if (helper->process == nullptr)
            return {};

        helpers[key] = helper;
    }

    return helper;
}

std::unique_ptr<SharedHelper::View> SharedHelper::openView (const juce::File& executable,
                                                            const juce::File& profileFolder, unsigned long socketWindow,
                                                            const std::string& scaleText, Client client)
{
    auto helper = running (executable, profileFolder);

    if (helper == nullptr)
        return {};

    const auto id = newViewId();
    helper->views.emplace (id, std::move (client));
    helper->process->send (id, Protocol::FrameType::openView, Protocol::openViewBody (socketWindow, scaleText));
    return std::unique_ptr<View> (new View (std::move (helper), id));
}

int SharedHelper::viewsServedFor (const juce::File& executable, const juce::File& profileFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = runningHelpers().find (keyFor (executable, profileFolder));

    if (found == runningHelpers().end())
        return 0;

    const auto helper = found->second.lock();
    return helper != nullptr ? (int) helper->views.size() : 0;
}

SharedHelper::~SharedHelper()
{
    JUCE_ASSERT_MESSAGE_THREAD
    forget();
    // Its commands close: the helper quits, and the reaper makes sure of it.
    process.reset();
}

void SharedHelper::forget()
{
    auto& helpers = runningHelpers();

    if (const auto found = helpers.find (key); found != helpers.end())
    {
        const auto registered = found->second.lock();

        if (registered == nullptr || registered.get() == this)
            helpers.erase (found);
    }
}

void SharedHelper::frameArrived (Protocol::Frame&& frame)
{
    if (frame.type == Protocol::FrameType::pageMessage)
    {
        if (auto event = NativeIntegration::parsePageMessage (std::string_view (frame.body)))
            pageEventArrived (frame.viewId, std::move (*event));

        return;
    }

    if (frame.viewId == Protocol::helperViewId)
    {
        if (frame.type == Protocol::FrameType::startFailed)
            reportedProblem = WebViewDiagnosis::problemForKeyword (frame.body);

        return;
    }

    // A copy is called: the view may close itself from there, which takes its client away.
    if (const auto view = views.find (frame.viewId); view != views.end())
        if (const auto callback = view->second.frame)
            callback (frame.type, std::move (frame.body));
}

void SharedHelper::pageEventArrived (std::uint32_t viewId, NativeIntegration::PageEvent&& event)
{
    if (const auto view = views.find (viewId); view != views.end())
        if (const auto callback = view->second.pageEvent)
            callback (std::move (event));
}

void SharedHelper::ended()
{
    // Views restarted from here get a new helper.
    forget();

    std::vector<std::uint32_t> ids;

    for (const auto& [id, client] : views)
        ids.push_back (id);

    // Each view hears of it in turn; one may close others (or itself) on the way.
    for (const auto id : ids)
        if (const auto view = views.find (id); view != views.end())
        {
            const auto callback = view->second.helperEnded;
            callback (reportedProblem, process->getExitStatus());
        }
}

void SharedHelper::closeView (std::uint32_t viewId)
{
    if (views.erase (viewId) != 0)
        process->send (viewId, Protocol::FrameType::closeView, {});
}

//==============================================================================
SharedHelper::View::View (std::shared_ptr<SharedHelper> helperToUse, std::uint32_t viewId)
    : helper (std::move (helperToUse)),
      id (viewId)
{
}

SharedHelper::View::~View()
{
    JUCE_ASSERT_MESSAGE_THREAD
    helper->closeView (id);
}

void SharedHelper::View::send (Protocol::FrameType type, std::string body)
{
    helper->process->send (id, type, std::move (body));
}

pid_t SharedHelper::View::getProcessId() const { return helper->process->getProcessId(); }
} // namespace ruvo
