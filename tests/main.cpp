// The test runner: starts JUCE once, so that tests can use the message manager and
// components, then hands over to GoogleTest.
#include "flow/BackgroundWorkers.h"
#include "support/PrivateDisplay.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
/** JUCE connects to the X server once per process, when a test first touches the desktop, and
    never again; a test that asks for its private display after that would get none (the
    framework's standalone window then crashes on a missing primary display). So a run of
    several tests in one process takes its private display before the first of them; ctest
    runs one test a process, and only those that ask start one. */
class PrivateDisplayForSeveralTests : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
            ruvo::test::usePrivateDisplay();
    }
};
} // namespace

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

    ::testing::AddGlobalTestEnvironment (new PrivateDisplayForSeveralTests());

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();

        // As when a host lets the module go: workers a test left running (a desktop launch held
        // until its program ends) are stopped and waited for before the framework shuts down.
        BackgroundWorkers::stopAllAndWait (10000);
    }

#if RUVO_CHECKING_BUILD
    assertionsFail.testsOver = true;
#endif
    return result;
}
