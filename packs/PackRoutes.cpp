/*
 * Finds the handler for a page message in a table that is built on first use, and calls it. A type
 * without a row changes nothing and yields false.
 */
#include "packs/PackRoutes.h"

namespace
{
// A missing id becomes an empty string, which a begin refuses and which matches no record in the
// other steps.
juce::String idOf (const juce::var& payload) { return payload.getProperty ("id", "").toString(); }
} // namespace

const std::vector<PackRoute>& packRoutes()
{
    // The handlers capture nothing, which lets them convert to the plain function pointers that a
    // row holds.
    static const std::vector<PackRoute> routes {
        { "save-pack-begin", [] (PackTransfers& t, const juce::var& payload) { t.packBegin (payload); } },
        { "save-pack-chunk", [] (PackTransfers& t, const juce::var& payload) { t.packChunk (payload); } },
        { "save-pack-end", [] (PackTransfers& t, const juce::var& payload) { t.packEnd (idOf (payload)); } },
        // The page's own abort has the reason "aborted", which the page is not told about.
        { "save-pack-abort",
          [] (PackTransfers& t, const juce::var& payload) { t.packAbort (idOf (payload), "aborted"); } },
    };

    return routes;
}

bool routePackMessage (PackTransfers& transfers, const juce::String& type, const juce::var& payload)
{
    for (const auto& route : packRoutes())
    {
        if (type == route.type)
        {
            route.handle (transfers, payload);
            return true;
        }
    }

    return false;
}
