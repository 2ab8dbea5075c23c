#pragma once

#include "support/UniqueTemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace ruvo::test
{
/** Points HOME and the XDG folders at a new temporary folder for its lifetime, so that what
    the code under test (or a plug-in it loads) writes for the user lands there; then puts
    the old values back and deletes the folder. Message thread only; no other thread may read
    the environment meanwhile.
*/
class TemporaryHome
{
public:
    TemporaryHome()
    {
        folder.createDirectory();

        for (const auto& [name, child] : std::map<std::string, const char*> { { "HOME", "" },
                                                                              { "XDG_CONFIG_HOME", ".config" },
                                                                              { "XDG_CACHE_HOME", ".cache" },
                                                                              { "XDG_DATA_HOME", ".local/share" } })
        {
            const auto* old = std::getenv (name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            const auto path = folder.getChildFile (child);
            path.createDirectory();
            ::setenv (name.c_str(), path.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~TemporaryHome()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        folder.deleteRecursively();
    }

    const juce::File folder { makeUniqueTemporaryFolder ("ruvo-home-") };

private:
    std::map<std::string, std::optional<std::string>> saved;

    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};
} // namespace ruvo::test
