#pragma once

#include <juce_core/juce_core.h>

/** Which plug-in builds the standalone application carries and which are installed, as the page
    learns it from "plugins-status" and inside "plugins-installed".

    On Linux the plug-in builds are put in place by the Debian package, so nothing is probed and
    the status is always the empty record. Pure functions: callable on any thread.
*/
namespace RuvoPlugins
{
struct PluginStatus
{
    bool bundled = false; // the application carries builds it can install
    juce::String version; // version of the carried builds
    bool vst3 = false;    // a VST3 build is installed
    bool au = false;      // an Audio Unit build is installed
    juce::String installedVersion;
    bool upToDate = false; // the installed builds are the carried version
};

/** The status on this system; touches no file. */
PluginStatus queryPluginStatus();

/** The status as a JSON object: bundled, version, vst3, au, installedVersion, upToDate, in that
    order, with JSON booleans and strings.
*/
juce::var pluginStatusToVar (const PluginStatus& status);
} // namespace RuvoPlugins
