// The editor's size limits and proportion, as a host or the corner resizer meets them.
#include "plugin/RuvoEditor.h"
#include "plugin/RuvoProcessor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Child processes of this process, from every thread's entry in /proc. */
juce::StringArray childProcesses()
{
    juce::StringArray children;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        children.addTokens (task.getChildFile ("children").loadFileAsString(), " \n", "");

    children.removeEmptyStrings();
    return children;
}

class EditorSizing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.reset (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // A host's window, larger than any size the editor may take.
        hostWindow.setSize (4000, 3000);
        hostWindow.addAndMakeVisible (*editor);
    }

    void TearDown() override
    {
        hostWindow.removeAllChildren();
        processor.editorBeingDeleted (editor.get());
        editor = nullptr;
    }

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
        int expectedWidth, expectedHeight; // 0: only the limits and the proportion are checked
    };

    const Case cases[] = {
        { 1100, 700, 1100, 700 },   { 1650, 1050, 1650, 1050 }, { 660, 420, 660, 420 }, { 2200, 1400, 2200, 1400 },
        { 659, 419, 660, 420 },     { 300, 200, 660, 420 },     { 1, 1, 660, 420 },     { 2201, 1401, 2200, 1400 },
        { 5000, 3000, 2200, 1400 }, { 3000, 500, 0, 0 },        { 500, 2000, 0, 0 },    { 1200, 700, 0, 0 },
        { 1100, 900, 0, 0 },        { 2200, 420, 0, 0 },        { 661, 1400, 0, 0 },
    };

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));

        // The two roads a new size takes: a host's request, and a drag on the corner resizer.
        editor->setSize (1100, 700);
        editor->setBoundsConstrained ({ 0, 0, c.width, c.height });
        const auto fromHost = editor->getBounds();

        auto dragged = juce::Rectangle<int> (c.width, c.height);
        constrainer->checkBounds (dragged, { 1100, 700 }, hostWindow.getLocalBounds(), false, false, true, true);

        for (const auto& size : { fromHost, dragged })
        {
            SCOPED_TRACE (size.toString());
            EXPECT_GE (size.getWidth(), 660);
            EXPECT_LE (size.getWidth(), 2200);
            EXPECT_GE (size.getHeight(), 420);
            EXPECT_LE (size.getHeight(), 1400);
            EXPECT_NEAR (size.getWidth(), size.getHeight() * 1100.0 / 700.0, 1.0);

            if (c.expectedWidth != 0)
            {
                EXPECT_EQ (size.getWidth(), c.expectedWidth);
                EXPECT_EQ (size.getHeight(), c.expectedHeight);
            }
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

TEST_F (EditorSizing, StartsNoProcessWhileOffScreen)
{
    // A host may build editors it never shows; the web engine waits until it is on screen.
    ASSERT_TRUE (juce::File ("/proc/thread-self/children").existsAsFile()) << "the kernel does not list children";
    ruvo::test::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_TRUE (childProcesses().isEmpty()) << childProcesses().joinIntoString (" ");
}
} // namespace
