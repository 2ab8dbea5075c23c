/*
 * Builds, shows and takes down modal alert windows drawn with a shared look. showDialog numbers
 * the buttons, enters a modal state that deletes the dialog at its end, and returns while it is
 * still open. The chosen button's number comes back through the modal callback, which turns it
 * into an index for onChoice. Bringing a dialog to the front schedules a restack of the open ones.
 */
#include "install/RuvoDialog.h"

#include "install/DialogStacking.h"

namespace RuvoPlugins
{
RuvoDialog::RuvoDialog (const juce::String& title, const juce::String& message, juce::Component* associatedWith,
                        std::shared_ptr<RuvoLookAndFeel> lookAndFeelToUse)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, associatedWith),
      sharedLook (std::move (lookAndFeelToUse))
{
    setLookAndFeel (sharedLook.get());
}

RuvoDialog::~RuvoDialog()
{
    // Members are destroyed before the AlertWindow base, so the base has to stop referring to the
    // look here.
    if (sharedLook != nullptr)
        setLookAndFeel (nullptr);

    sharedLook.reset();
}

void RuvoDialog::broughtToFront()
{
    juce::AlertWindow::broughtToFront();
    // Calls made before the message loop gets to the update merge into one restack.
    triggerAsyncUpdate();
}

void RuvoDialog::handleAsyncUpdate() { restackOpenDialogs(); }

juce::TextButton* RuvoDialog::getButton (int index) const
{
    // The framework keeps its buttons to itself; they are the window's only text buttons.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (index-- == 0)
                return button;

    return nullptr;
}

RuvoDialog* showDialog (const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts,
                        std::function<void (int)> onChoice)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* associated =
        juce::TopLevelWindow::getNumTopLevelWindows() > 0 ? juce::TopLevelWindow::getTopLevelWindow (0) : nullptr;
    auto* dialog = new RuvoDialog (title, message, associated, sharedLookAndFeel());
    const auto count = buttonTexts.size();

    for (int i = 0; i < count; ++i)
    {
        juce::KeyPress shortcut;

        // A lone button is both first and last; this test wins, so it gets Return.
        if (i == 0)
            shortcut = juce::KeyPress (juce::KeyPress::returnKey);
        else if (i == count - 1)
            shortcut = juce::KeyPress (juce::KeyPress::escapeKey);

        // Three buttons return 1, 2 and 3: Escape triggers the last, and onChoice receives 3 - 1 =
        // 2.
        dialog->addButton (buttonTexts[i], i + 1, shortcut);
    }

    if (count >= 2)
    {
        if (auto* first = dialog->getButton (0))
        {
            first->setColour (juce::TextButton::buttonColourId, juce::Colour (DialogColours::accent));
            first->setColour (juce::TextButton::textColourOffId, juce::Colour (DialogColours::background));
        }
    }

    // A button's return value is its index + 1, so a dismissal without one (0) reads as -1.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [onChoice = std::move (onChoice)] (int result)
                                 {
                                     if (onChoice)
                                         onChoice (result - 1);
                                 }),
                             true);
    return dialog;
}
} // namespace RuvoPlugins
