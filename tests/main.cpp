// The test runner: starts JUCE once, so that tests can use the message manager and
// components, then hands over to GoogleTest.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without DISPLAY, JUCE falls back to ":0.0", which may be another test's private Xvfb that
    // goes away mid-test. Tests that want a display ask for their own (usePrivateDisplay).
    if (std::getenv ("DISPLAY") == nullptr || *std::getenv ("DISPLAY") == '\0')
        ::setenv ("DISPLAY", ":59999", 1);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
