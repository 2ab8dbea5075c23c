#pragma once

#include "packs/PackTransfers.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The page's four pack messages and where each goes in the transfers: the one table that the
    editor's dispatcher, the pack tests and the fuzzer all route through. Message thread. */
struct PackRoute
{
    const char* type;
    void (*handle) (PackTransfers&, const juce::var& payload);
};

const std::vector<PackRoute>& packRoutes();

/** Hands a message of one of the pack types to the transfers; false (nothing done) for any
    other type. Message thread. */
bool routePackMessage (PackTransfers& transfers, const juce::String& type, const juce::var& payload);
