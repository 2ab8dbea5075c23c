/*
 * Translates key presses between JUCE's form and a pair of X keysym and modifier mask, and writes
 * that pair as text and reads it back. Both directions try the shared table of keys without text
 * first and fall back to the character, so a row added there serves both. Keys that fit neither
 * way, and malformed text, give an empty optional. There is no mutable state and no required call
 * order.
 */
#include "webview/KeyForwarding.h"

#include <cstdlib>

namespace ruvo::KeyForwarding
{
namespace
{
// Searched by either column with the first match winning, so a code or keyval must not appear in
// two rows.
struct Named
{
    int juceCode;
    unsigned int keyval;
};

// X keysyms of the keys without text.
const Named namedKeys[] = {
    { juce::KeyPress::backspaceKey, 0xff08 }, { juce::KeyPress::tabKey, 0xff09 },
    { juce::KeyPress::returnKey, 0xff0d },    { juce::KeyPress::escapeKey, 0xff1b },
    { juce::KeyPress::deleteKey, 0xffff },    { juce::KeyPress::homeKey, 0xff50 },
    { juce::KeyPress::leftKey, 0xff51 },      { juce::KeyPress::upKey, 0xff52 },
    { juce::KeyPress::rightKey, 0xff53 },     { juce::KeyPress::downKey, 0xff54 },
    { juce::KeyPress::pageUpKey, 0xff55 },    { juce::KeyPress::pageDownKey, 0xff56 },
    { juce::KeyPress::endKey, 0xff57 },       { juce::KeyPress::insertKey, 0xff63 },
    { juce::KeyPress::F1Key, 0xffbe },        { juce::KeyPress::F2Key, 0xffbf },
    { juce::KeyPress::F3Key, 0xffc0 },        { juce::KeyPress::F4Key, 0xffc1 },
    { juce::KeyPress::F5Key, 0xffc2 },        { juce::KeyPress::F6Key, 0xffc3 },
    { juce::KeyPress::F7Key, 0xffc4 },        { juce::KeyPress::F8Key, 0xffc5 },
    { juce::KeyPress::F9Key, 0xffc6 },        { juce::KeyPress::F10Key, 0xffc7 },
    { juce::KeyPress::F11Key, 0xffc8 },       { juce::KeyPress::F12Key, 0xffc9 },
};

unsigned int stateFor (juce::ModifierKeys modifiers)
{
    // JUCE makes command the same flag as Ctrl except on Apple systems; without the second test,
    // Ctrl there would also set the super bit.
    return (modifiers.isShiftDown() ? shiftMask : 0u) | (modifiers.isCtrlDown() ? controlMask : 0u) |
           (modifiers.isAltDown() ? altMask : 0u) |
           (modifiers.isCommandDown() && ! modifiers.isCtrlDown() ? superMask : 0u);
}

juce::ModifierKeys modifiersFor (unsigned int state)
{
    // Other bits of the mask, super among them, are dropped.
    return juce::ModifierKeys ((state & shiftMask) != 0 ? juce::ModifierKeys::shiftModifier : 0)
        .withFlags ((state & controlMask) != 0 ? juce::ModifierKeys::ctrlModifier : 0)
        .withFlags ((state & altMask) != 0 ? juce::ModifierKeys::altModifier : 0);
}

unsigned int keyvalForCharacter (juce::juce_wchar character)
{
    // Latin-1 keysyms are the characters themselves; the rest of Unicode has keysyms of its own.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return (unsigned int) character;

    // For example, U+20AC becomes 0x010020ac, while U+00E9 stays 0xe9 by the branch above.
    return 0x01000000u | (unsigned int) character;
}
} // namespace

std::optional<GdkKey> gdkKeyFor (const juce::KeyPress& key)
{
    if (! key.isValid())
        return {};

    const auto state = stateFor (key.getModifiers());

    // Matched by key code before the text is looked at, because keys such as return or tab may
    // carry a control character as text.
    for (const auto& named : namedKeys)
        if (key.getKeyCode() == named.juceCode)
            return GdkKey { named.keyval, state };

    auto character = key.getTextCharacter();

    // With Ctrl held JUCE's text is often empty or a control character: the key names it.
    if (character < 0x20 || character == 0x7f)
        character = (juce::juce_wchar) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    // Key codes of keys that stand for no character can lie beyond Unicode, and would otherwise
    // spill into the keysym's upper bits.
    if (character < 0x20 || character == 0x7f || character > 0x10ffff)
        return {};

    return GdkKey { keyvalForCharacter (character), state };
}

std::optional<juce::KeyPress> keyPressFor (GdkKey key)
{
    const auto modifiers = modifiersFor (key.state);

    for (const auto& named : namedKeys)
        if (key.keyval == named.keyval)
            return juce::KeyPress (named.juceCode, modifiers, 0);

    juce::juce_wchar character = 0;

    if ((key.keyval >= 0x20 && key.keyval <= 0x7e) || (key.keyval >= 0xa0 && key.keyval <= 0xff))
        character = (juce::juce_wchar) key.keyval;
    else if ((key.keyval & 0xff000000u) == 0x01000000u && (key.keyval & 0x00ffffffu) <= 0x10ffffu)
        character = (juce::juce_wchar) (key.keyval & 0x00ffffffu);

    // Zero marks a keyval that is neither in the table nor a character, such as a modifier key
    // pressed alone (0xffe1, left Shift).
    if (character == 0)
        return {};

    // JUCE's key codes of ASCII letters are their upper case, as its own keyboard handling makes them.
    const auto code = (int) (character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character);
    // Ctrl and Alt combinations carry no text: keyval 0x61 with state 4 becomes key code 65 with
    // text 0, but with state 0 its text is 'a'.
    return juce::KeyPress (code, modifiers, modifiers.isCtrlDown() || modifiers.isAltDown() ? 0 : character);
}

std::string keyText (GdkKey key) { return std::to_string (key.keyval) + " " + std::to_string (key.state); }

std::optional<GdkKey> parseKey (std::string_view text)
{
    // strtoul needs a terminating NUL, which a string_view does not promise.
    const std::string copy (text);
    char* end = nullptr;

    // Digits only: strtoul would also take blanks and signs.
    for (const auto c : copy)
        if (c != ' ' && (c < '0' || c > '9'))
            return {};

    // strtoul skips leading blanks, so one here would go unnoticed; the blank before the state is
    // tested below for the same reason.
    if (copy.empty() || copy.front() == ' ')
        return {};

    const auto keyval = std::strtoul (copy.c_str(), &end, 10);

    if (end == copy.c_str() || *end != ' ')
        return {};

    const auto* stateStart = end + 1;
    const auto state = std::strtoul (stateStart, &end, 10);

    // "97 4" passes; "97", "97 ", "97  4" and "97 4 " do not. The keyval limit lies above the
    // highest Unicode keysym, 0x0110ffff, and also catches strtoul's overflow result, ULONG_MAX.
    if (end == stateStart || *stateStart == ' ' || *end != '\0' || keyval == 0 || keyval > 0x1ffffffu ||
        state > 0xffffffffu)
        return {};

    return GdkKey { (unsigned int) keyval, (unsigned int) state };
}
} // namespace ruvo::KeyForwarding
