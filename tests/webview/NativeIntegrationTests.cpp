#include "webview/NativeIntegration.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Completions with nothing in them skip the JSON writer: byte for byte the script it writes,
// whatever integer the page chose as the id.
TEST (NativeIntegration, AnEmptyCompletionIsTheWrittenScriptForEveryIntegerId)
{
    const juce::var ids[] = { 0,
                              5,
                              -1,
                              1234567,
                              std::numeric_limits<int>::max(),
                              std::numeric_limits<int>::min(),
                              (juce::int64) 1 << 40,
                              -((juce::int64) 1 << 53),
                              std::numeric_limits<juce::int64>::max(),
                              std::numeric_limits<juce::int64>::min() };

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id.toString().toStdString());
        auto* completion = new juce::DynamicObject();
        completion->setProperty ("promiseId", id);
        completion->setProperty ("result", {});
        EXPECT_EQ (ruvo::NativeIntegration::completionScript (id, {}),
                   ruvo::NativeIntegration::emitEventScript ("__juce__complete", juce::var (completion)));
    }
}
} // namespace
