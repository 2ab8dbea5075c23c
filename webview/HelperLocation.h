#pragma once

#include <juce_core/juce_core.h>

namespace ruvo
{
/** The file name of the web view helper, which every format carries beside its binary. */
inline constexpr const char* webViewHelperName = "ruvo-webview";

/** The binary this code was loaded from: the standalone executable, or the plug-in's shared
    object inside its bundle, wherever the host loaded it from. Any thread.
*/
juce::File loadedModuleFile();

/** The helper executable beside loadedModuleFile(); it may not exist. Any thread. */
juce::File webViewHelperFile();
} // namespace ruvo
