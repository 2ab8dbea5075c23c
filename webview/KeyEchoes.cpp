#include "webview/KeyEchoes.h"

#include <algorithm>

namespace ruvo
{
void KeyEchoes::forgetOld (juce::uint32 now)
{
    // Unsigned differences: the millisecond counter may wrap.
    handedOver.erase (std::remove_if (handedOver.begin(), handedOver.end(),
                                      [now] (const HandedOver& entry) { return now - entry.at > lifetimeMs; }),
                      handedOver.end());
}

void KeyEchoes::handedToHost (const juce::KeyPress& key, juce::uint32 now)
{
    forgetOld (now);
    handedOver.push_back ({ key, now });
}

bool KeyEchoes::cameBack (const juce::KeyPress& key, juce::uint32 now)
{
    forgetOld (now);

    // The host hands back an X key event; the framework reads a letter's key code from it in
    // lower case, and its text may differ from ours (a control character), so only the key's
    // code, in either case, and its modifier keys are compared.
    const auto codeOf = [] (const juce::KeyPress& press)
    {
        const auto code = press.getKeyCode();
        return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    };

    const auto match =
        std::find_if (handedOver.begin(), handedOver.end(),
                      [&] (const HandedOver& entry)
                      {
                          return codeOf (entry.key) == codeOf (key) && entry.key.getModifiers().withoutMouseButtons() ==
                                                                           key.getModifiers().withoutMouseButtons();
                      });

    if (match == handedOver.end())
        return false;

    handedOver.erase (match);
    return true;
}
} // namespace ruvo
