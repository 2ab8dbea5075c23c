// The standalone window as the application builds it, on a private X display and with its
// settings in a temporary file: the parts of its look that only show inside the process.
#include "app/RuvoStandaloneWindow.h"
#include "support/PrivateDisplay.h"
#include "support/TemporaryHome.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class StandaloneWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before anything that needs a display. A fatal failure here makes the test
        // framework skip the test's body, so no window is opened without one.
        ASSERT_TRUE (ruvo::test::usePrivateDisplay()) << "Xvfb did not start";
        ASSERT_TRUE (folder.createDirectory());

        juce::PropertiesFile::Options options;
        options.applicationName = "Ruvo";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Ruvo.settings"), options);
    }

    void TearDown() override
    {
        // The window goes first because it was given a bare pointer to the settings.
        window = nullptr;
        settings = nullptr;
    }

    // The window stays the fixture's; the reference holds until TearDown or another call. The wait
    // is needed because the window is shown only once the message loop has handled the display's
    // events.
    RuvoStandaloneWindow& openWindow()
    {
        window = std::make_unique<RuvoStandaloneWindow> ("Ruvo", juce::Colour (0xff000000), settings.get());
        window->setVisible (true);
        // Not an ASSERT, which returns without a value and so does not compile in a function that
        // returns a reference.
        EXPECT_TRUE (ruvo::test::runMessageLoopUntil ([this] { return window->isShowing(); }));
        return *window;
    }

    // Looks at direct children only, so the buttons inside the editor are not among them.
    static juce::Array<juce::TextButton*> textButtonsOf (juce::Component& parent)
    {
        juce::Array<juce::TextButton*> buttons;

        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button);

        return buttons;
    }

    static void expectNoVisibleTextButton (RuvoStandaloneWindow& w)
    {
        const auto buttons = textButtonsOf (w);
        // Without this an empty list would pass the loop below unnoticed. It ends only this
        // helper; the calling test goes on.
        ASSERT_FALSE (buttons.isEmpty()) << "the framework's Options button is gone: the test sees nothing";

        for (auto* button : buttons)
            EXPECT_FALSE (button->isVisible()) << button->getButtonText();
    }

    juce::File folder { ruvo::test::makeUniqueTemporaryFolder ("ruvo-window-test-") };
    std::unique_ptr<juce::PropertiesFile> settings;
    // Declared after the settings, so that it is destroyed before them even without TearDown.
    std::unique_ptr<RuvoStandaloneWindow> window;
};

TEST_F (StandaloneWindow, LooksAsDesigned)
{
    auto& w = openWindow();

    EXPECT_EQ (w.getName(), "Ruvo");
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    // Differs from the black that openWindow() passes in, so the colour has to come from the
    // window itself.
    EXPECT_EQ (w.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff141312u);
    EXPECT_TRUE (w.isOpaque());
    EXPECT_EQ (w.getMenuBarComponent(), nullptr);
    expectNoVisibleTextButton (w);

    // With a native title bar its buttons are the window manager's, asked for through the peer.
    auto* peer = w.getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->getComponent().getName(), "Ruvo");
    const auto flags = peer->getStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasTitleBar, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
}

TEST_F (StandaloneWindow, IsTheEditorFilledAndCentred)
{
    auto& w = openWindow();
    auto* editor = w.getAudioProcessor()->getActiveEditor();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (w.getWidth(), 1100);
    EXPECT_EQ (w.getHeight(), 700);
    // The editor's area in the window's coordinates equals the whole window: no border or gap on
    // any side.
    EXPECT_EQ (w.getLocalArea (editor, editor->getLocalBounds()), w.getLocalBounds());

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (w.getBounds().getCentre(), area.getCentre());
}

TEST_F (StandaloneWindow, KeepsTheOptionsButtonHiddenAndTheProportionOnResize)
{
    auto& w = openWindow();

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    // Through the window's constrainer, as a drag on a window border would go.
    const Case cases[] = {
        { 1320, 840, 1320, 840 }, // inside the limits, in proportion
        { 1400, 700, 1400, 891 }, // out of proportion: the width rules
        { 300, 200, 660, 420 },   // below the minimum
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        w.setBoundsConstrained (w.getBounds().withSize (c.width, c.height));
        // The condition never holds, so this simply runs the loop for 100 ms, letting late resize
        // events arrive before the checks; the false it returns is expected.
        ruvo::test::runMessageLoopUntil ([] { return false; }, 100);

        expectNoVisibleTextButton (w);
        // The tolerance covers rounding to whole pixels: 1400 / 891 is about 0.0002 away from 11 /
        // 7.
        EXPECT_NEAR ((double) w.getWidth() / w.getHeight(), 1100.0 / 700.0, 0.005);
        EXPECT_EQ (w.getWidth(), c.expectedWidth);
        EXPECT_EQ (w.getHeight(), c.expectedHeight);
    }
}

TEST_F (StandaloneWindow, HolderPlaysNoInputsAndTwoOutputs)
{
    auto& w = openWindow();
    auto* holder = w.getPluginHolder();
    ASSERT_NE (holder, nullptr);

    EXPECT_EQ (holder->getNumInputChannels(), 0);
    EXPECT_EQ (holder->getNumOutputChannels(), 2);
    EXPECT_FALSE (holder->autoOpenMidiDevices);
    EXPECT_FALSE (holder->getProcessorHasPotentialFeedbackLoop());
    EXPECT_EQ (holder->processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    // The application keeps the settings: the window must not delete them.
    EXPECT_EQ (holder->settings.get(), settings.get());
    // The fixture's unique_ptr deletes the settings in TearDown, so a holder that owned them as
    // well would delete them twice.
    EXPECT_FALSE (holder->settings.willDeleteObject());
}
} // namespace
