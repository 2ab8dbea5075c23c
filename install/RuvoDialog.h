#pragma once

#include "install/RuvoLookAndFeel.h"

#include <functional>
#include <memory>

/** Small native dialogs in the product's look: a title, a message and a row of buttons, shown
    without blocking and driven from the keyboard (Return is the first button, Escape the last).
*/
namespace RuvoPlugins
{
/** A framework alert window that holds the shared look-and-feel it is drawn with, and that
    keeps open dialogs stacked in the order they take the keys (see restackOpenDialogs).
    Message thread only.
*/
class RuvoDialog : public juce::AlertWindow, private juce::AsyncUpdater
{
public:
    RuvoDialog (const juce::String& title, const juce::String& message, juce::Component* associatedWith,
                std::shared_ptr<RuvoLookAndFeel> lookAndFeelToUse);

    /** Detaches the look-and-feel before letting go of it, so that the last dialog destroys it
        only once no component refers to it.
    */
    ~RuvoDialog() override;

    const std::shared_ptr<RuvoLookAndFeel>& getSharedLookAndFeel() const { return sharedLook; }

    /** The index-th button in the order they were added, or nullptr. */
    juce::TextButton* getButton (int index) const;

private:
    /** The framework brings modal windows to the front by restacking them after this; the
        order is mended once it is done.
    */
    void broughtToFront() override;
    void handleAsyncUpdate() override;

    std::shared_ptr<RuvoLookAndFeel> sharedLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvoDialog)
};

/** Shows a dialog and returns at once. onChoice (may be empty) later receives the 0-based
    index of the chosen button, or -1 when the dialog is dismissed without one. Return chooses
    the first button; with two or more buttons Escape chooses the last, which the first then
    stands out from in amber; with one button Escape dismisses. The dialog deletes itself when
    dismissed. Returns the dialog, which the modal manager owns (a SafePointer tells when it is
    gone). Message thread only; onChoice runs there too.
*/
RuvoDialog* showDialog (const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts,
                        std::function<void (int)> onChoice);
} // namespace RuvoPlugins
