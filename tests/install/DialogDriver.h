#pragma once

#include "install/RuvoDialog.h"

#include "TestSupport.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace ruvo::test
{
/** Drives the open dialogs as a user would, with real X input (xdotool) on the process's
    private display, and reads what the screen shows (ImageMagick's import).
*/
struct DialogDriver
{
    /** Runs an X tool on the display; its output, or nothing if it failed. */
    static std::optional<juce::String> runTool (const juce::StringArray& args)
    {
        juce::ChildProcess tool;

        if (! tool.start (args, juce::ChildProcess::wantStdOut))
            return {};

        const auto output = tool.readAllProcessOutput();

        if (! tool.waitForProcessToFinish (10000) || tool.getExitCode() != 0)
            return {};

        return output;
    }

    static juce::Array<RuvoPlugins::RuvoDialog*> openDialogs()
    {
        juce::Array<RuvoPlugins::RuvoDialog*> dialogs;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<RuvoPlugins::RuvoDialog*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                dialogs.add (dialog);

        return dialogs;
    }

    static juce::String windowId (juce::Component& window)
    {
        return juce::String ((juce::uint64) (juce::pointer_sized_uint) window.getWindowHandle());
    }

    /** True once the window is mapped and has the X input focus, so that keys typed now reach it. */
    static bool waitUntilFocused (juce::Component& window, int timeoutMs = 10000)
    {
        return runMessageLoopUntil (
            [&]
            {
                if (window.getWindowHandle() == nullptr)
                    return false;

                const auto focused = runTool ({ "xdotool", "getwindowfocus" });
                return focused.has_value() && focused->trim() == windowId (window);
            },
            timeoutMs);
    }

    /** The windows on the screen's root, top first (xwininfo lists them so). */
    static juce::StringArray stackingTopFirst()
    {
        juce::StringArray ids;

        for (const auto& line :
             juce::StringArray::fromLines (runTool ({ "xwininfo", "-root", "-children" }).value_or ("")))
            if (line.trim().startsWith ("0x"))
                ids.add (juce::String (line.trim().upToFirstOccurrenceOf (" ", false, false).getHexValue64()));

        return ids;
    }

    /** A real key press (XTEST) to whatever window has the focus. */
    static bool pressKey (const juce::String& keyName) { return runTool ({ "xdotool", "key", keyName }).has_value(); }

    /** A real mouse click at the centre of a component. */
    static bool click (juce::Component& component)
    {
        const auto centre = component.getScreenBounds().getCentre();
        return runTool ({ "xdotool", "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" })
            .has_value();
    }

    /** Moves the pointer off every dialog, so that no button is drawn highlighted. */
    static bool parkPointer() { return runTool ({ "xdotool", "mousemove", "1", "1" }).has_value(); }

    /** What the screen shows of a window, as ImageMagick's import captures it. */
    static juce::Image screenshot (juce::Component& window, const juce::File& folder)
    {
        const auto file = folder.getChildFile ("dialog-" + windowId (window) + ".png");

        if (! runTool ({ "import", "-window", windowId (window), "png:" + file.getFullPathName() }))
            return {};

        return juce::ImageFileFormat::loadFrom (file);
    }
};

/** A test of dialogs on the process's private display; no dialog outlives it. */
class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (usePrivateDisplay()) << "Xvfb did not start"; }

    void TearDown() override
    {
        for (auto* dialog : DialogDriver::openDialogs())
            dialog->exitModalState (0);

        runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }, 5000);
    }
};
} // namespace ruvo::test
