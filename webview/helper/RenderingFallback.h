#pragma once

#include <string>
#include <utility>
#include <vector>

/** The safest rendering, for where the GPU or DMA-BUF path of the engine fails (NVIDIA
    drivers, virtual machines): the web content process then dies as it starts, often with an
    EGL error. The helper falls back once, remembers it in the profile folder for every later
    start, and says so in one line. Variables the user set themselves are never changed.

    Plain C++ (no GTK), so that the choice is tested on its own. GTK thread, before the engine's
    first process starts.
*/
namespace RenderingFallback
{
/** The file that remembers the fallback: "rendering" in the profile folder. */
std::string stateFile (const std::string& profileFolder);

bool isRemembered (const std::string& profileFolder);

/** Remembers the fallback; false if the file could not be written. */
bool remember (const std::string& profileFolder);

/** The variables of the safe rendering that are not set yet, with their values. The EGL vendor
    is pointed at Mesa's (which renders in software here) only where that file exists.
*/
std::vector<std::pair<std::string, std::string>> safeVariables (const char* (*lookUp) (const char*),
                                                                const std::string& mesaVendorFile);

/** Sets safeVariables for this process (and so for the engine's processes). */
void applySafeRendering();

/** The one line said when falling back. */
std::string fallbackNotice (const std::string& profileFolder);

constexpr const char* mesaEglVendorFile = "/usr/share/glvnd/egl_vendor.d/50_mesa.json";
} // namespace RenderingFallback
