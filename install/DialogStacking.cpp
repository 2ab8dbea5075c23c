// The framework's X11 window layer is only declared with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "install/DialogStacking.h"

#include "install/RuvoDialog.h"

namespace RuvoPlugins
{
void restackOpenDialogs()
{
#if JUCE_LINUX || JUCE_BSD
    auto& modal = *juce::ModalComponentManager::getInstance();
    juce::ComponentPeer* upper = nullptr;

    // Index 0 is the newest, the one the keys go to.
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
    {
        auto* dialog = dynamic_cast<RuvoDialog*> (modal.getModalComponent (i));
        auto* peer = dialog != nullptr ? dialog->getPeer() : nullptr;

        if (peer == nullptr)
            continue;

        // Stacks the second window directly below the first (through the window manager's
        // frames where there is one).
        if (upper != nullptr)
            juce::XWindowSystem::getInstance()->toBehind (
                (::Window) (juce::pointer_sized_uint) upper->getNativeHandle(),
                (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());

        upper = peer;
    }
#endif
}
} // namespace RuvoPlugins
