/*
 * Checks the conversion of JUCE key presses to GDK keyval and state pairs, and back again. Each
 * key in the table goes through gdkKeyFor(), then returns through keyPressFor(), and its text form
 * from keyText() is read again by parseKey(). Input that stands for no key must give an empty
 * result at whichever step meets it.
 */
#include "webview/KeyForwarding.h"

#include <gtest/gtest.h>

namespace
{
namespace Keys = ruvo::KeyForwarding;

TEST (KeyForwarding, KeysCrossToGdkAndBackAsTheSameKeys)
{
    const juce::ModifierKeys none, ctrl (juce::ModifierKeys::ctrlModifier), shift (juce::ModifierKeys::shiftModifier),
        alt (juce::ModifierKeys::altModifier);

    struct Case
    {
        const char* name;
        juce::KeyPress key;
        unsigned int keyval, state;
    };

    // The keyval carries the letter's case: 'C' with Ctrl becomes 'c', while 'A' with Shift stays
    // 'A'. Latin-1 characters such as 0xe9 keep their code, and others add 0x01000000, so 0x436
    // becomes 0x01000436.
    const Case cases[] = {
        { "space", juce::KeyPress (juce::KeyPress::spaceKey, none, ' '), 0x20, 0 },
        { "a", juce::KeyPress ('A', none, 'a'), 'a', 0 },
        { "shift A", juce::KeyPress ('A', shift, 'A'), 'A', Keys::shiftMask },
        { "ctrl C", juce::KeyPress ('C', ctrl, 0), 'c', Keys::controlMask },
        { "ctrl Z", juce::KeyPress ('Z', ctrl, 0x1a), 'z', Keys::controlMask },
        { "alt x", juce::KeyPress ('X', alt, 0), 'x', Keys::altMask },
        { "backspace", juce::KeyPress (juce::KeyPress::backspaceKey), 0xff08, 0 },
        { "delete", juce::KeyPress (juce::KeyPress::deleteKey), 0xffff, 0 },
        { "tab", juce::KeyPress (juce::KeyPress::tabKey), 0xff09, 0 },
        { "shift tab", juce::KeyPress (juce::KeyPress::tabKey, shift, 0), 0xff09, Keys::shiftMask },
        { "left", juce::KeyPress (juce::KeyPress::leftKey), 0xff51, 0 },
        { "F5", juce::KeyPress (juce::KeyPress::F5Key), 0xffc2, 0 },
        { "e acute", juce::KeyPress (0xe9, none, 0xe9), 0xe9, 0 },
        { "cyrillic zhe", juce::KeyPress (0x436, none, 0x436), 0x01000436, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto gdk = Keys::gdkKeyFor (c.key);
        ASSERT_TRUE (gdk.has_value());
        EXPECT_EQ (gdk->keyval, c.keyval);
        EXPECT_EQ (gdk->state, c.state);

        const auto back = Keys::keyPressFor (*gdk);
        ASSERT_TRUE (back.has_value());
        // JUCE's equality ignores the text character when either side has none, so Ctrl+Z may come
        // back without its 0x1a.
        EXPECT_TRUE (*back == c.key) << back->getTextDescription() << " vs " << c.key.getTextDescription();
        EXPECT_EQ (Keys::parseKey (Keys::keyText (*gdk)).value_or (Keys::GdkKey {}).keyval, c.keyval);
    }
}

TEST (KeyForwarding, NonsenseFromTheHelperIsNoKey)
{
    for (const auto* text : { "", "32", "32 ", " 32 0", "x 0", "32 0 1", "0 0", "99999999999 0", "32 -1" })
        EXPECT_FALSE (Keys::parseKey (text).has_value()) << text;

    EXPECT_FALSE (Keys::keyPressFor ({ 0xfe03, 0 }).has_value()); // a modifier's own keysym
    // Less the 0x01000000 offset this is 0xffffff, beyond the last Unicode character, 0x10ffff.
    EXPECT_FALSE (Keys::keyPressFor ({ 0x01ffffff, 0 }).has_value());
    EXPECT_FALSE (Keys::gdkKeyFor (juce::KeyPress()).has_value());
}
} // namespace
