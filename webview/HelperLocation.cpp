#include "webview/HelperLocation.h"

#include <dlfcn.h>
#include <link.h>

namespace ruvo
{
juce::File loadedModuleFile()
{
    Dl_info info {};
    link_map* module = nullptr;

    if (dladdr1 (reinterpret_cast<void*> (&loadedModuleFile), &info, reinterpret_cast<void**> (&module),
                 RTLD_DL_LINKMAP) == 0)
        return {};

    // The main program's entry has an empty name (dladdr would report argv[0], which may be a
    // bare name found on PATH); the kernel knows its real path.
    if (module == nullptr || module->l_name == nullptr || module->l_name[0] == '\0')
        return juce::File ("/proc/self/exe").getLinkedTarget();

    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (module->l_name));
}

juce::File webViewHelperFile() { return loadedModuleFile().getSiblingFile (webViewHelperName); }
} // namespace ruvo
