// The update subsystem's two heavy steps, for bench/update.sh:
//   RuvoUpdateBench sha256 FILE                      prints sha256OfFile of the file
//   RuvoUpdateBench download URL SHA256 SIZE NAME    downloads, verifies and places the installer
//                                                    in $HOME/Downloads, prints the outcome
#include "update/Sha256OfFile.h"
#include "update/UpdateDownload.h"

#include <iostream>

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 2 && args[0] == "sha256")
    {
        std::cout << sha256OfFile (juce::File (args[1])) << std::endl;
        return 0;
    }

    if (args.size() == 5 && args[0] == "download")
    {
        // No redirects are allowed: the benchmark's server answers the address itself.
        const UpdateRequest request { args[1], args[2], args[4], args[3].getLargeIntValue(), {} };
        juce::int64 reports = 0;
        const auto outcome = downloadUpdateInstaller (request, {}, [&] (juce::int64, juce::int64) { ++reports; });
        std::cout << (outcome.ok ? "ok " + outcome.path : outcome.error + ": " + outcome.message) << " (" << reports
                  << " progress reports)" << std::endl;
        return outcome.ok ? 0 : 1;
    }

    std::cerr << "usage: RuvoUpdateBench sha256 FILE | download URL SHA256 SIZE NAME" << std::endl;
    return 2;
}
