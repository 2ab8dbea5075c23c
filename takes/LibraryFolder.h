#pragma once

#include <juce_core/juce_core.h>

/** The folder "Ruvo" in the user's music folder (~/Music/Ruvo, following XDG_MUSIC_DIR).
    Saved and exported audio and drag copies live here. Not created here. Any thread. */
juce::File libraryFolder();

/** The library folder's ".takes": one rendered file per take identifier. Not created here. */
juce::File takesFolder();
