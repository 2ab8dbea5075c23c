// One export through the flow, as the editor runs it: the request's JSON text in, the request
// parsed, the worker body (load, render, write under a temporary name, place), the reply's JSON
// text out. bench/export-flow.sh times this process against sox doing the same chain.
//
// Usage: RuvoExportBench <request payload as JSON text>   (prints the reply message)

#include "plugin/MessageProtocol.h"
#include "takes/ExportFlow.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: RuvoExportBench <export-audio payload JSON>\n");
        return 2;
    }

    const auto request = parseExportRequest (juce::JSON::parse (juce::String::fromUTF8 (argv[1])));

    if (! request)
    {
        std::fprintf (stderr, "the payload names no id\n");
        return 2;
    }

    const auto outcome = runExport (*request, {});
    const auto reply = exportReply (*request, outcome);
    std::printf ("%s\n", makeMessage (reply.type, reply.payload).toRawUTF8());
    return outcome.path.isNotEmpty() ? 0 : 1;
}
