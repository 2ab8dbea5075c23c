#pragma once

/** The user's edits of one export, already parsed and limited by the request parser.
    Every field's default leaves the audio unchanged.
*/
struct TakeEdits
{
    double start = 0.0; ///< seconds from the start of the audio
    double end = 0.0;   ///< seconds; used only when greater than start, else "to the end"
    bool reverse = false;
    double fadeIn = 0.0;  ///< seconds
    double fadeOut = 0.0; ///< seconds
    bool mono = false;
    double rate = 1.0; ///< speed factor (0.25 to 4); the sample rate itself never changes
    float gain = 1.0f; ///< linear factor (0 to 2)
};
