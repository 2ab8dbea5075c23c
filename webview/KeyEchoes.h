#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ruvo
{
/** Keys handed to the host, so that one the host hands back is told from a new press.

    Some hosts give every key their window receives to the plug-in's window (Ardour does with the
    keys it binds itself); a key the page left to the host would come back to the page, go to the
    host again, and so on until the host quits. A key that comes back within lifetimeMs of being
    handed over is taken as that key's return, once per handing over. Pure logic; one thread.
*/
class KeyEchoes
{
public:
    static constexpr juce::uint32 lifetimeMs = 1000;

    /** The key went to the host at now (milliseconds, any monotonic clock). */
    void handedToHost (const juce::KeyPress&, juce::uint32 now);

    /** Whether this key is one handed to the host coming back; that handing over is then spent. */
    bool cameBack (const juce::KeyPress&, juce::uint32 now);

private:
    struct HandedOver
    {
        juce::KeyPress key;
        juce::uint32 at;
    };

    void forgetOld (juce::uint32 now);

    std::vector<HandedOver> handedOver;
};
} // namespace ruvo
