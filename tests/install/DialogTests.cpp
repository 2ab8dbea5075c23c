// The dialogs on a private X display, chosen with real key presses and mouse clicks, their
// pixels read back from the screen, and the shared look-and-feel's life.
#include "DialogDriver.h"

#include "install/RuvoDialog.h"
#include "support/PrivateDisplay.h"
#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using ruvo::test::DialogDriver;
using RuvoPlugins::RuvoDialog;

namespace
{
// Fixture that ties each dialog to its answer: show() adds a slot to choices and waitForChoice()
// reads the newest one. With several dialogs open, only the answer of the last one shown can be
// waited for. Dialogs still open when a test ends are dismissed by the base class's TearDown.
class Dialogs : public ruvo::test::DialogTest
{
protected:
    /** Shows a dialog; returns it once it is on screen with the keyboard focus. */
    RuvoDialog* show (const juce::StringArray& buttons, const juce::String& title = "Title")
    {
        // Other dialogs may still be open or closing here, so the new one is found as the one
        // missing from this snapshot.
        const auto before = DialogDriver::openDialogs();
        // The callback holds its own reference to the slot, so it can run late and still write to
        // live memory.
        auto choice = std::make_shared<std::optional<int>>();
        choices.push_back (choice);
        RuvoPlugins::showDialog (title, "A message\n\non two lines.", buttons,
                                 [choice] (int index) { *choice = index; });

        RuvoDialog* shown = nullptr;

        // No message loop runs between showDialog and this search, so the dialog has to exist as a
        // top-level window as soon as that call returns.
        for (auto* dialog : DialogDriver::openDialogs())
            if (! before.contains (dialog))
                shown = dialog;

        // ASSERT_* needs a function returning void, so this only records the failure; callers
        // check the returned pointer before using it.
        EXPECT_NE (shown, nullptr);

        if (shown != nullptr)
        {
            // Keys go to whichever window has the X focus, so a test that typed before this point
            // could miss the dialog.
            EXPECT_TRUE (DialogDriver::waitUntilFocused (*shown)) << "the dialog never took the keyboard focus";
        }

        return shown;
    }

    /** The last dialog's choice, once its callback ran. */
    std::optional<int> waitForChoice()
    {
        // Needs an earlier show(): back() on an empty vector is undefined.
        auto choice = choices.back();
        ruvo::test::runMessageLoopUntil ([&] { return choice->has_value(); });
        // Still empty if the wait timed out, and an empty optional equals no int, so a missing
        // answer can't pass for -1.
        return *choice;
    }

    std::vector<std::shared_ptr<std::optional<int>>> choices;
};

const juce::StringArray one { "OK" };
const juce::StringArray two { "Open download page", "Close" };
const juce::StringArray three { "Yes", "Maybe", "No" };

// Return gives index 0. Escape gives the last index when there are at least two buttons, for
// example 2 of three, and otherwise -1.
TEST_F (Dialogs, KeysChooseTheFirstAndLastButtons)
{
    struct Case
    {
        juce::StringArray buttons;
        const char* key;
        int choice;
    };

    const Case cases[] = {
        { one, "Return", 0 },   { one, "Escape", -1 }, // a single button is not the Escape button
        { two, "Return", 0 },   { two, "Escape", 1 },  { three, "Return", 0 },
        { three, "Escape", 2 }, { {}, "Escape", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.buttons.joinIntoString ("|") + " " + c.key);
        auto* dialog = show (c.buttons);
        ASSERT_NE (dialog, nullptr);
        // True here only means that xdotool succeeded; whether the dialog got the key shows in the
        // choice below.
        ASSERT_TRUE (DialogDriver::pressKey (c.key));
        EXPECT_EQ (waitForChoice(), c.choice);
        // Dismissed and deleted.
        EXPECT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));
    }
}

TEST_F (Dialogs, OnlyTheFirstAndLastButtonsHaveKeys)
{
    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    struct Case
    {
        juce::StringArray buttons;
        // One pair per button, in button order: has Return, has Escape. It must be as long as
        // buttons, because the loop below indexes it unchecked.
        std::vector<std::pair<bool, bool>> returnAndEscape;
    };

    const Case cases[] = {
        { one, { { true, false } } },
        { two, { { true, false }, { false, true } } },
        { three, { { true, false }, { false, false }, { false, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.buttons.joinIntoString ("|"));
        auto* dialog = show (c.buttons);
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->getNumButtons(), c.buttons.size());

        for (int i = 0; i < c.buttons.size(); ++i)
        {
            SCOPED_TRACE (i);
            auto* button = dialog->getButton (i);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ (button->getButtonText(), c.buttons[i]);
            EXPECT_EQ (button->isRegisteredForShortcut (returnKey), c.returnAndEscape[(size_t) i].first);
            EXPECT_EQ (button->isRegisteredForShortcut (escapeKey), c.returnAndEscape[(size_t) i].second);
        }

        // Dismissed from code, as this test presses no key; the wait below keeps this dialog from
        // overlapping the next case.
        dialog->exitModalState (0);
        ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));
    }
}

// The middle of three buttons has no key, so its index 1 is covered only by a click here.
TEST_F (Dialogs, ClickedButtonsGiveTheirIndex)
{
    for (const auto& buttons : { one, two, three })
    {
        // A click dismisses the dialog, so each button needs a fresh one: 1 + 2 + 3 = 6 in all.
        for (int i = 0; i < buttons.size(); ++i)
        {
            SCOPED_TRACE (buttons.joinIntoString ("|") + " " + juce::String (i));
            auto* dialog = show (buttons);
            ASSERT_NE (dialog, nullptr);
            ASSERT_TRUE (DialogDriver::click (*dialog->getButton (i)));
            EXPECT_EQ (waitForChoice(), i);
        }
    }
}

TEST_F (Dialogs, TwoButtonDialogShowsTheDarkLookOnScreen)
{
    auto* dialog = show (two);
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (DialogDriver::parkPointer());
    // Let the dialog paint what it shows now, with no pointer over it.
    ruvo::test::runMessageLoopUntil ([] { return false; }, 500);

    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-dialog-shot-");
    const auto shot = DialogDriver::screenshot (*dialog, folder);
    // The image is already decoded in memory, and deleting before the assertions leaves no folder
    // behind when one fails.
    folder.deleteRecursively();
    ASSERT_TRUE (shot.isValid()) << "import could not capture the dialog";
    // Equal widths mean one image pixel per component unit, which the button coordinates used
    // below rely on.
    ASSERT_EQ (shot.getWidth(), dialog->getWidth());

    // Compares channel by channel and ignores alpha. With tolerance 3, a wanted 0xf5 accepts 0xf2
    // but not 0xf1.
    const auto near = [] (juce::Colour seen, juce::uint32 wanted, int tolerance)
    {
        const juce::Colour w (wanted);
        return std::abs (seen.getRed() - w.getRed()) <= tolerance &&
               std::abs (seen.getGreen() - w.getGreen()) <= tolerance &&
               std::abs (seen.getBlue() - w.getBlue()) <= tolerance;
    };

    const auto hex = [] (juce::Colour c) { return c.toDisplayString (false); };

    // The window's own background, away from the outline, the text and the buttons.
    const auto corner = shot.getPixelAt (6, shot.getHeight() / 2);
    EXPECT_EQ (corner.getARGB() | 0xff000000, 0xff1b1a19u) << hex (corner);

    // A button: its fill (sampled on its left, where no text is) and its text (the pixel most
    // unlike the fill). The framework draws a fill more saturated while the button has the
    // focus (the first one does now) and a little less otherwise.
    struct Expected
    {
        int index;
        juce::uint32 fill, text;
    };

    for (const auto& e : { Expected { 0, 0xfff5a524, 0xff1b1a19 }, Expected { 1, 0xff262422, 0xfff2efe9 } })
    {
        SCOPED_TRACE (e.index);
        auto* button = dialog->getButton (e.index);
        // Saturation is capped at 1: 0xf5a524 has 209/245, about 0.85, and 1.3 times that is 1.11,
        // so with the focus its blue drops from 0x24 to 0.
        const auto drawnFill =
            juce::Colour (e.fill).withMultipliedSaturation (button->hasKeyboardFocus (true) ? 1.3f : 0.9f);
        const auto area = button->getBoundsInParent().reduced (3);
        const auto fill = shot.getPixelAt (area.getX() + 2, area.getCentreY());
        EXPECT_TRUE (near (fill, drawnFill.getARGB(), 3)) << hex (fill) << " drawn as " << hex (drawnFill);

        // Starting from the fill at distance 0 means a button drawn without text leaves text equal
        // to the fill, which fails the last check.
        auto text = fill;
        float distance = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = shot.getPixelAt (x, y);
                // The absolute difference finds dark text on the light first button as well as
                // light text on the dark second one.
                const auto d = std::abs (pixel.getPerceivedBrightness() - fill.getPerceivedBrightness());

                if (d > distance)
                {
                    distance = d;
                    text = pixel;
                }
            }
        }

        // Smoothed glyph edges blend text with fill, so the match is much looser than for the flat
        // fill.
        EXPECT_TRUE (near (text, e.text, 40)) << hex (text);
    }
}

TEST_F (Dialogs, OpenDialogsShareOneLookAndFeelThatGoesWithTheLast)
{
    auto* first = show (one, "First");
    auto* second = show (two, "Second");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A weak pointer watches the object without keeping it alive; a shared one held here would
    // stop it from ever expiring.
    const std::weak_ptr<RuvoPlugins::RuvoLookAndFeel> shared = first->getSharedLookAndFeel();
    EXPECT_EQ (first->getSharedLookAndFeel(), second->getSharedLookAndFeel());
    EXPECT_EQ (&first->getLookAndFeel(), first->getSharedLookAndFeel().get());
    EXPECT_EQ (&second->getLookAndFeel(), first->getSharedLookAndFeel().get());

    // The later one closes first; the look stays for the other.
    ASSERT_TRUE (DialogDriver::pressKey ("Escape"));
    EXPECT_EQ (waitForChoice(), 1);
    // The choice can arrive before the dialog is deleted, so the look is checked only once a
    // single dialog is left.
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().size() == 1; }));
    EXPECT_FALSE (shared.expired());

    first->exitModalState (0);
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().isEmpty(); }));
    EXPECT_TRUE (shared.expired());

    auto* third = show (one, "Third");
    ASSERT_NE (third, nullptr);
    const std::weak_ptr<RuvoPlugins::RuvoLookAndFeel> fresh = third->getSharedLookAndFeel();
    EXPECT_FALSE (fresh.expired());
    // Not the old object (compared by ownership, which no reused address can fake).
    EXPECT_TRUE (fresh.owner_before (shared) || shared.owner_before (fresh));
}

TEST_F (Dialogs, NewestDialogStaysOnTopWithTheKeys)
{
    auto* older = show (two, "Older");
    auto* newer = show (two, "Newer");
    ASSERT_NE (older, nullptr);
    ASSERT_NE (newer, nullptr);

    const auto above = [] (juce::Component& upper, juce::Component& lower)
    {
        // Both positions come from one listing, so they describe the same moment.
        const auto order = DialogDriver::stackingTopFirst();
        const auto u = order.indexOf (DialogDriver::windowId (upper)),
                   l = order.indexOf (DialogDriver::windowId (lower));
        // A smaller index is nearer the top. Without the checks for -1, an upper window missing
        // from the list would count as above one at 0.
        return u >= 0 && l >= 0 && u < l;
    };

    ASSERT_TRUE (above (*newer, *older));

    // What a click or a focus change anywhere in the app makes the framework do.
    // Its requests reach the X server once the loop has run for a moment.
    juce::ModalComponentManager::getInstance()->bringModalComponentsToFront();
    // The condition is never true, so the loop runs for the whole 300 ms.
    ruvo::test::runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_TRUE (above (*newer, *older)) << "the older dialog covers the one that has the keys";
    EXPECT_TRUE (DialogDriver::waitUntilFocused (*newer));

    ASSERT_TRUE (DialogDriver::pressKey ("Escape"));
    // This reads the newer dialog's slot, so it also proves that the older one did not take the
    // key.
    EXPECT_EQ (waitForChoice(), 1);
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([] { return DialogDriver::openDialogs().size() == 1; }));
    EXPECT_EQ (DialogDriver::openDialogs()[0], older);
    EXPECT_TRUE (DialogDriver::waitUntilFocused (*older));
}

TEST_F (Dialogs, ShowsWithoutAnyOtherWindow)
{
    // A window left over from elsewhere would defeat the purpose of this test, so it stops here.
    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    auto* dialog = show (one);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_TRUE (dialog->isCurrentlyModal());
    ASSERT_TRUE (DialogDriver::pressKey ("Return"));
    EXPECT_EQ (waitForChoice(), 0);
}

TEST_F (Dialogs, ShowsOverTheFirstWindowAndTakesTheKeys)
{
    juce::DocumentWindow window ("Ruvo", juce::Colours::white, 0);
    window.setUsingNativeTitleBar (true);
    window.setBounds (100, 80, 900, 600);
    window.setVisible (true);
    // The dialog is centred on this window, so the window has to be on screen first.
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return window.isShowing(); }));

    auto* dialog = show (two);
    ASSERT_NE (dialog, nullptr);
    // Centred over the window it belongs to.
    EXPECT_LE (std::abs (dialog->getScreenBounds().getCentreX() - window.getScreenBounds().getCentreX()), 2);
    // Two pixels allow for rounding when sizes are halved: a window at y 80 and 600 high has its
    // centre at 380, so 378 to 382 passes.
    EXPECT_LE (std::abs (dialog->getScreenBounds().getCentreY() - window.getScreenBounds().getCentreY()), 2);

    ASSERT_TRUE (DialogDriver::pressKey ("Escape"));
    EXPECT_EQ (waitForChoice(), 1);
}
} // namespace
