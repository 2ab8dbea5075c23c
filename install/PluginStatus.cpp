#include "install/PluginStatus.h"

namespace RuvoPlugins
{
PluginStatus queryPluginStatus()
{
    // The Debian package installs the builds; the application carries none of its own.
    return {};
}

juce::var pluginStatusToVar (const PluginStatus& status)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("bundled", status.bundled);
    object->setProperty ("version", status.version);
    object->setProperty ("vst3", status.vst3);
    object->setProperty ("au", status.au);
    object->setProperty ("installedVersion", status.installedVersion);
    object->setProperty ("upToDate", status.upToDate);
    return juce::var (object);
}
} // namespace RuvoPlugins
