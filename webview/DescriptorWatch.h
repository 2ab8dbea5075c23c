#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace ruvo
{
/** Calls a function whenever a file descriptor is readable, from the framework's event loop on
    the message thread, for as long as the watch exists.

    The event loop collects every ready descriptor's callback before it calls the first, so one
    callback of a pass may delete the owner of another that is still to come: that one then does
    nothing instead of calling into a deleted object. A callback may also delete its own watch.

    Message thread only.
*/
class DescriptorWatch
{
public:
    DescriptorWatch (int fd, std::function<void()> onReadable)
        : descriptor (fd),
          callback (std::make_shared<std::function<void()>> (std::move (onReadable)))
    {
        juce::LinuxEventLoop::registerFdCallback (descriptor,
                                                  [weak = std::weak_ptr<std::function<void()>> (callback)] (int)
                                                  {
                                                      // Held for the call, which may end the watch.
                                                      if (const auto function = weak.lock())
                                                          (*function)();
                                                  });
    }

    ~DescriptorWatch()
    {
        callback.reset();
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
    }

private:
    const int descriptor;
    std::shared_ptr<std::function<void()>> callback;

    JUCE_DECLARE_NON_COPYABLE (DescriptorWatch)
};
} // namespace ruvo
