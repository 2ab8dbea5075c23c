#pragma once

#include "app/DesktopScale.h"
#include "webview/DescriptorWatch.h"

#include <juce_events/juce_events.h>

#include <memory>

/** Keeps the standalone at the desktop's scale (see DesktopScale.h): GDK_SCALE from the
    environment, Gdk/WindowScalingFactor from the default screen's XSETTINGS manager and Xft.dpi
    from the root window's X resources, read over an X connection of its own. It sets the
    framework's global scale factor so that the window and everything it opens come out at that
    scale, whatever the framework read from the display itself; where the desktop says nothing,
    the framework's own reading stands. It reads them as it is made, and again whenever the X
    resources change or a manager comes, goes or changes its settings: woken by the X server's
    events, not by polling. Windows on the screen keep their logical size across a change.

    The standalone application only: inside a host the host's scale applies. Without an X
    server it does nothing. Message thread only.
*/
class DesktopScaleFollower : private juce::Timer
{
public:
    DesktopScaleFollower();
    ~DesktopScaleFollower() override;

private:
    class Connection;

    void timerCallback() override;
    void readAndApply();
    void eventsArrived();

    std::unique_ptr<Connection> connection;
    std::unique_ptr<ruvo::DescriptorWatch> connectionWatch; // goes before the connection it watches

    JUCE_DECLARE_NON_COPYABLE (DesktopScaleFollower)
};
