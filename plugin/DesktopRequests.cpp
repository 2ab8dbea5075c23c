#include "plugin/DesktopRequests.h"

std::optional<juce::File> revealableItem (const juce::String& path)
{
    // The framework also counts "~/..." as absolute on this system; a page has no business
    // naming folders relative to the home folder, so only a real absolute path passes.
#if ! JUCE_WINDOWS
    if (! path.startsWithChar ('/'))
        return {};
#endif

    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File item (path);

    if (! item.exists())
        return {};

    return item;
}
