// Saves through the flow, as the editor runs them, several at once: each worker fetches the
// address, decodes it and writes a 24-bit WAV into the library folder. bench/save-flow.sh times
// this process against sox converting the same file as many times at once, and prints its peak
// memory against the process's memory budget.
//
// Usage: RuvoSaveBench <address> <number of concurrent saves>   (prints each reply, then the budget)

#include "flow/MemoryBudget.h"
#include "plugin/MessageProtocol.h"
#include "takes/SaveFlow.h"

#include <cstdio>
#include <thread>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: RuvoSaveBench <address> <concurrent saves>\n");
        return 2;
    }

    const auto address = juce::String::fromUTF8 (argv[1]);
    const auto count = juce::jmax (1, juce::String (argv[2]).getIntValue());
    std::vector<FlowReply> replies ((size_t) count);
    std::vector<std::thread> workers;

    for (int i = 0; i < count; ++i)
    {
        workers.emplace_back (
            [&, i]
            {
                const auto id = "bench-" + juce::String (i);

                auto* fields = new juce::DynamicObject();
                fields->setProperty ("id", id);
                fields->setProperty ("url", address);
                fields->setProperty ("filename", "Bench save");

                if (const auto request = parseSaveRequest (juce::var (fields)))
                    replies[(size_t) i] = saveReply (id, runSave (*request, {}));
            });
    }

    for (auto& worker : workers)
        worker.join();

    auto failed = 0;

    for (const auto& reply : replies)
    {
        std::printf ("%s\n", makeMessage (reply.type, reply.payload).toRawUTF8());
        failed += reply.type == "audio-saved" ? 0 : 1;
    }

    std::printf ("budget %lld KB\n", (long long) (MemoryBudget::process().total() / 1024));
    return failed == 0 ? 0 : 1;
}
