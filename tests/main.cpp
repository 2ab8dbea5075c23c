// The test runner: starts JUCE once, so that tests can use the message manager and
// components, then hands over to GoogleTest.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if RUVO_CHECKING_BUILD
namespace
{
/** In a checking build JUCE logs its assertions (and its leak detector's findings) here: each is
    a failure of the running test, or of the whole run once the tests are over. Any thread.
*/
class AssertionsFail : public juce::Logger
{
public:
    AssertionsFail() { juce::Logger::setCurrentLogger (this); }
    ~AssertionsFail() override { juce::Logger::setCurrentLogger (nullptr); }

    std::atomic<bool> testsOver { false };

private:
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (! message.startsWith ("JUCE Assertion failure"))
            return;

        if (! testsOver)
            ADD_FAILURE() << message;
        else
            std::_Exit (1); // after main: the leak detectors, at static destruction
    }
};

// Outlives the framework's function-level statics (its leak counters among them).
AssertionsFail assertionsFail;
} // namespace
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without DISPLAY, JUCE falls back to ":0.0", which may be another test's private Xvfb that
    // goes away mid-test. Tests that want a display ask for their own (usePrivateDisplay).
    if (std::getenv ("DISPLAY") == nullptr || *std::getenv ("DISPLAY") == '\0')
        ::setenv ("DISPLAY", ":59999", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

#if RUVO_CHECKING_BUILD
    assertionsFail.testsOver = true;
#endif
    return result;
}
