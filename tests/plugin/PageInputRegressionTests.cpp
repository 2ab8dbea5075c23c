// Inputs that once took the host down, or that the fuzzers (scripts/fuzz.sh page-message,
// helper-frames) found: one row each, replayed through the same entries the fuzzers drive.
#include "EditorHarness.h"

#include "webview/HelperProtocol.h"
#include "webview/JsonReader.h"
#include "webview/NativeIntegration.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace Protocol = ruvo::HelperProtocol;

std::string repeat (const std::string& piece, int times)
{
    std::string out;

    for (int i = 0; i < times; ++i)
        out += piece;

    return out;
}

struct Row
{
    const char* origin;
    std::string input;
};

// The page's text through the editor's entry, as the posted text and as a sendToPlugin message:
// the editor survives, answers nothing, and still answers "ui-ready" afterwards.
TEST (PageInputRegressions, PageTextsEndCleanly)
{
    const Row rows[] = {
        { "100000 nested arrays crashed the framework's parser on the message thread", repeat ("[", 100000) },
        { "100000 nested objects, the same", repeat ("{\"a\":", 100000) },
        { "nesting inside a valid message's payload", "{\"type\":\"ui-ready\",\"payload\":" + repeat ("[", 100000) },
    };

    ruvo::test::EditorHarness harness (juce::AudioProcessor::wrapperType_Standalone);
    int resultId = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.origin);
        const auto text = juce::String::fromUTF8 (row.input.data(), (int) row.input.size());

        harness.post (text);
        const auto answered = harness.send (text, ++resultId);
        EXPECT_EQ (answered.size(), 1) << "only the call's completion";

        const auto reply = harness.send (R"({"type":"ui-ready"})", ++resultId);
        ASSERT_EQ (reply.size(), 2);
        EXPECT_TRUE (ruvo::test::pageMessageOf (reply[0]).value_or ("").contains ("\"connected\""));
    }
}

// The helper's event bytes through the frame reader and each frame's decoding on the editor's
// side: nothing crashes, whatever the frames hold.
TEST (PageInputRegressions, HelperFramesEndCleanly)
{
    const auto evaluationResult = [] (const std::string& json)
    {
        return Protocol::encodeFrame (Protocol::FrameType::evaluationResult, 1,
                                      Protocol::evaluationResultBody (1, true, json));
    };

    const Row rows[] = {
        { "an evaluation result 100000 arrays deep (a page's own function can return it) crashed "
          "the framework's parser",
          evaluationResult (repeat ("[", 100000)) },
        { "a page message 100000 objects deep",
          Protocol::encodeFrame (Protocol::FrameType::pageMessage, 1, repeat ("{\"a\":", 100000)) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.origin);
        Protocol::FrameReader reader;
        reader.append (row.input.data(), row.input.size());
        int frames = 0;

        while (auto frame = reader.next())
        {
            ++frames;

            if (frame->type == Protocol::FrameType::pageMessage)
            {
                EXPECT_FALSE (ruvo::NativeIntegration::parsePageMessage (std::string_view (frame->body)).has_value());
            }
            else if (const auto result = Protocol::parseEvaluationResultBody (frame->body))
            {
                EXPECT_FALSE (ruvo::readJson (result->text).has_value());
            }
        }

        EXPECT_EQ (frames, 1);
        EXPECT_FALSE (reader.failed());
    }
}
} // namespace
