// The editor's size limits and proportion, as a host or the corner resizer meets them.
#include "plugin/EditorSizing.h"
#include "plugin/RuvoEditor.h"
#include "plugin/RuvoProcessor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** Child processes of this process, from every thread's entry in /proc. */
juce::StringArray childProcesses()
{
    juce::StringArray children;

    // The kernel lists a child under the thread that started it, so the main thread's entry alone
    // could miss one started elsewhere.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        children.addTokens (task.getChildFile ("children").loadFileAsString(), " \n", "");

    // Empty tokens are not processes, and the caller relies on isEmpty() to mean that there are
    // none.
    children.removeEmptyStrings();
    return children;
}

// Holds an editor inside a plain component that plays the host's window. That component is never
// put on the desktop, so the editor counts as visible to its parent but is not on screen, which
// the last test here depends on.
class EditorSizing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor hands over a raw pointer and the fixture owns it from here on. A fatal
        // failure on the next line keeps the test's body from running.
        editor.reset (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // A host's window, larger than any size the editor may take.
        hostWindow.setSize (4000, 3000);
        hostWindow.addAndMakeVisible (*editor);
    }

    void TearDown() override
    {
        // The order matters: the editor leaves its parent, the processor is told to forget it, and
        // only then is it deleted. The framework expects that notice before an editor's destructor
        // runs.
        hostWindow.removeAllChildren();
        processor.editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    // Declared first and so destroyed last, because the editor refers to it.
    RuvoProcessor processor;
    juce::Component hostWindow;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (EditorSizing, OpensAtItsSizeWithLimitsAndProportion)
{
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_TRUE (editor->isResizable());
    const auto corners =
        std::count_if (editor->getChildren().begin(), editor->getChildren().end(),
                       [] (auto* child) { return dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr; });
    EXPECT_EQ (corners, 1) << "a resizer in the bottom-right corner";

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are 0.6 and 2 times the opening size. Both have its proportion, so the limits and
    // the fixed ratio can be met together.
    EXPECT_EQ (constrainer->getMinimumWidth(), 660);
    EXPECT_EQ (constrainer->getMinimumHeight(), 420);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2200);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1400);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1100.0 / 700.0);
}

TEST_F (EditorSizing, ClampsToTheLimitsAndKeepsTheProportion)
{
    struct Case
    {
        int width, height;
        int hostWidth, hostHeight;       // the answer to a host: the largest size inside its own
        int draggedWidth, draggedHeight; // 0: only the limits and the proportion are checked
    };

    // 3000 x 500 is bound by its height: 500 * 1100 / 700 is 785.7, rounded to 786. 1320 x 1200 is
    // bound by its width, which gives a height of 840. 500 x 2000 would need a height of about
    // 318, below the minimum, so the answer is the minimum size even though it is wider than what
    // was asked for.
    const Case cases[] = {
        { 1100, 700, 1100, 700, 1100, 700 },    { 1650, 1050, 1650, 1050, 1650, 1050 },
        { 660, 420, 660, 420, 660, 420 },       { 2200, 1400, 2200, 1400, 2200, 1400 },
        { 659, 419, 660, 420, 660, 420 },       { 300, 200, 660, 420, 660, 420 },
        { 1, 1, 660, 420, 660, 420 },           { 2201, 1401, 2200, 1400, 2200, 1400 },
        { 5000, 3000, 2200, 1400, 2200, 1400 }, { 3000, 500, 786, 500, 0, 0 },
        { 500, 2000, 660, 420, 0, 0 },          { 1200, 700, 1100, 700, 0, 0 },
        { 1100, 900, 1100, 700, 0, 0 },         { 2200, 420, 660, 420, 0, 0 },
        { 661, 1400, 660, 420, 0, 0 },          { 1320, 1200, 1320, 840, 0, 0 },
        { 2000, 1050, 1650, 1050, 0, 0 },       { 1100, 1051, 1100, 700, 0, 0 },
    };

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));

        // The two roads a new size takes: a host's request, and a drag on the corner resizer.
        editor->setSize (1100, 700);
        // Each row starts again from 1100 x 700, so its result does not depend on the row before.
        editor->setBoundsConstrained ({ 0, 0, c.width, c.height });
        const auto fromHost = editor->getBounds();
        EXPECT_EQ (fromHost.getWidth(), c.hostWidth);
        EXPECT_EQ (fromHost.getHeight(), c.hostHeight);

        auto dragged = juce::Rectangle<int> (c.width, c.height);
        constrainer->resizeStart();
        // The rectangle is corrected in place and the editor itself is not resized. The flags
        // stand for the top, left, bottom and right edges; the last two being set means a drag on
        // the bottom-right corner.
        constrainer->checkBounds (dragged, { 1100, 700 }, hostWindow.getLocalBounds(), false, false, true, true);
        constrainer->resizeEnd();

        if (c.draggedWidth != 0)
        {
            EXPECT_EQ (dragged.getWidth(), c.draggedWidth);
            EXPECT_EQ (dragged.getHeight(), c.draggedHeight);
        }

        for (const auto& size : { fromHost, dragged })
        {
            SCOPED_TRACE (size.toString());
            EXPECT_GE (size.getWidth(), 660);
            EXPECT_LE (size.getWidth(), 2200);
            EXPECT_GE (size.getHeight(), 420);
            EXPECT_LE (size.getHeight(), 1400);
            // Whole pixels cannot always meet the ratio exactly: 786 x 500 is about 0.3 off.
            EXPECT_NEAR (size.getWidth(), size.getHeight() * 1100.0 / 700.0, 1.0);
        }

        // The web view follows the editor, whatever size it took.
        for (auto* child : editor->getChildren())
        {
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            {
                EXPECT_EQ (child->getBounds(), editor->getLocalBounds());
            }
        }
    }
}

TEST (EditorFitInside, TheLargestSizeOfTheProportionInsideTheArea)
{
    struct Case
    {
        int width, height;
        double proportion;
        int expectedWidth, expectedHeight;
    };

    // A result never falls below one pixel in height, so an empty area gives 2 x 1 at proportion
    // 2. 641 x 481 stays as it is, since 641 / (4 / 3) is 480.75 and rounds to 481. A proportion
    // of zero or NaN leaves the area unchanged.
    const Case cases[] = {
        { 1100, 700, 1100.0 / 700.0, 1100, 700 },
        { 1000, 1000, 2.0, 1000, 500 },
        { 1000, 1000, 0.5, 500, 1000 },
        { 1001, 10, 2.0, 20, 10 },
        { 3, 1000, 2.0, 2, 1 },
        { 0, 0, 2.0, 2, 1 },
        { 640, 480, 4.0 / 3.0, 640, 480 },
        { 641, 481, 4.0 / 3.0, 641, 481 },
        { 100, 50, 0.0, 100, 50 },
        { 100, 50, std::nan (""), 100, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " at " + juce::String (c.proportion));
        // The leading :: is needed because the fixture in this namespace has the same name. The
        // offset 7, 9 shows that the position is kept.
        const auto fitted = ::EditorSizing::fitInside ({ 7, 9, c.width, c.height }, c.proportion);
        EXPECT_EQ (fitted, juce::Rectangle<int> (7, 9, c.expectedWidth, c.expectedHeight));
    }
}

TEST_F (EditorSizing, StartsNoProcessWhileOffScreen)
{
    // A host may build editors it never shows; the web engine waits until it is on screen.
    ASSERT_TRUE (juce::File ("/proc/thread-self/children").existsAsFile()) << "the kernel does not list children";
    // The condition never holds, so the loop runs to its limit and a start put off to a later
    // message would be seen too.
    ruvo::test::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_TRUE (childProcesses().isEmpty()) << childProcesses().joinIntoString (" ");
}
} // namespace
