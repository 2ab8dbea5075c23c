#pragma once

#include <juce_core/juce_core.h>

#include "flow/StopFlag.h"

/** The finishing step: places a received pack at the user's destination without a half-written
    file ever appearing there. Runs on its own worker and touches nothing but the two files.
*/
namespace PackFinishing
{
/** Copies `tempFile` to the destination's ".partial" sibling (one left from before is
    replaced), makes sure every byte reached the disk, then renames it over the destination in
    one step, so an existing destination stays as it was unless the new pack is whole. On
    failure, or when `stop` is raised meanwhile, the partial file is deleted. The temporary file
    is deleted in every case. Steps of this process to the same destination run one after
    another. True when the pack is in place. Worker thread.
*/
bool finishPack (const juce::File& tempFile, const juce::File& destination, const StopFlag& stop);
} // namespace PackFinishing
