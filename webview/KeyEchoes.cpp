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

    // The host hands back a key code and modifiers; its text may differ from ours (a shifted
    // letter, a control character), so the text is not compared.
    const auto match = std::find_if (handedOver.begin(), handedOver.end(),
                                     [&key] (const HandedOver& entry) {
                                         return entry.key.getKeyCode() == key.getKeyCode() &&
                                                entry.key.getModifiers() == key.getModifiers();
                                     });

    if (match == handedOver.end())
        return false;

    handedOver.erase (match);
    return true;
}
} // namespace ruvo
