/*
 * Keeps a one-word marker in the profile folder and turns it into environment variables that make
 * the engine draw in software. The choice of variables is kept apart from setting them: the lookup
 * and the vendor file are passed in, so it can run without touching the real environment. Child
 * processes inherit what is set, so it has to be in place before they start.
 */
#include "webview/helper/RenderingFallback.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace RenderingFallback
{
std::string stateFile (const std::string& profileFolder) { return profileFolder + "/rendering"; }

bool isRemembered (const std::string& profileFolder)
{
    // A missing, unreadable or empty file fails the extraction and counts as not remembered.
    std::ifstream file (stateFile (profileFolder));
    std::string word;
    return file >> word && word == "safe";
}

bool remember (const std::string& profileFolder)
{
    // The result is not checked: a folder that already exists is fine, and one that cannot be made
    // shows as a failed write below.
    mkdir (profileFolder.c_str(), 0700);
    std::ofstream file (stateFile (profileFolder), std::ios::trunc);
    file << "safe\n";
    // Flushing before the answer brings out write errors that buffering would hide until the file
    // closes.
    return static_cast<bool> (file.flush());
}

std::vector<std::pair<std::string, std::string>> safeVariables (const char* (*lookUp) (const char*),
                                                                const std::string& mesaVendorFile)
{
    // No DMA-BUF buffers and no compositing, rasterised on the CPU; Mesa's EGL, in software,
    // because the engine needs an EGL display even then.
    std::vector<std::pair<std::string, std::string>> wanted { { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
                                                              { "WEBKIT_DISABLE_COMPOSITING_MODE", "1" },
                                                              { "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1" },
                                                              { "LIBGL_ALWAYS_SOFTWARE", "1" } };
    struct stat info
    {
    };

    if (! mesaVendorFile.empty() && stat (mesaVendorFile.c_str(), &info) == 0)
        wanted.emplace_back ("__EGL_VENDOR_LIBRARY_FILENAMES", mesaVendorFile);

    std::vector<std::pair<std::string, std::string>> toSet;

    // Only a null lookup counts as unset, so a variable the user set to an empty text is kept too.
    for (auto& [name, value] : wanted)
        if (lookUp (name.c_str()) == nullptr)
            toSet.emplace_back (std::move (name), std::move (value));

    return toSet;
}

void applySafeRendering()
{
    for (const auto& [name, value] :
         safeVariables ([] (const char* name) -> const char* { return std::getenv (name); }, mesaEglVendorFile))
        setenv (name.c_str(), value.c_str(), 0);
}

std::string fallbackNotice (const std::string& profileFolder)
{
    return "ruvo-webview: warning: the web content process died as it started (GPU or EGL rendering failed), so "
           "the page is drawn in software from now on (remembered in " +
           stateFile (profileFolder) + "; delete it to try the GPU again)";
}
} // namespace RenderingFallback
