#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Puts the open dialogs back in their modal order on screen: the one that has the keys on top,
    each earlier one directly below the one after it.

    JUCE 7's X11 layer inverts the stacking of modal windows whenever it brings them to the
    front (on a click or focus change anywhere in the app, or when one of them closes): its
    toBehind (window, other) puts `other` below `window`, so an older dialog ends up above the
    newest, which keeps the keys and blocks every click on the one the user sees. Message
    thread only.
*/
namespace RuvoPlugins
{
void restackOpenDialogs();

/** One restack for a whole burst of raises. The framework raises every modal window in turn,
    so a restack asked for by each raise cost n restacks of n windows for every dialog that
    opened or closed; with a flood of dialogs the message thread spent minutes in X round trips.
    The open dialogs share one of these (the last to close destroys it). Message thread only. */
class DialogRestacker : private juce::AsyncUpdater
{
public:
    /** The one the open dialogs share, made when none is alive. */
    static std::shared_ptr<DialogRestacker> shared();

    ~DialogRestacker() override;

    /** Asks for a restack once the message thread has handled what is already queued; asks made
        before then share it. */
    void restackSoon() { triggerAsyncUpdate(); }

private:
    DialogRestacker() = default;
    void handleAsyncUpdate() override { restackOpenDialogs(); }
};
} // namespace RuvoPlugins
