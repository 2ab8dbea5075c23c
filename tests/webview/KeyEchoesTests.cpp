#include "webview/KeyEchoes.h"

#include <gtest/gtest.h>

namespace
{
const juce::KeyPress z ('Z', {}, 'z'), q ('Q', {}, 'q'), ctrlZ ('Z', juce::ModifierKeys::ctrlModifier, 0);

TEST (KeyEchoes, AKeyHandedToTheHostComesBackOnceAndOnlyAsThatKey)
{
    struct Step
    {
        const char* name;
        juce::KeyPress key;
        juce::uint32 at;
        bool cameBack;
    };

    ruvo::KeyEchoes echoes;
    echoes.handedToHost (z, 1000);

    const Step steps[] = {
        { "another key", q, 1001, false },
        { "the same key with Ctrl", ctrlZ, 1002, false },
        // The framework reads a letter handed back in lower case, with text of its own.
        { "the key back, its code in lower case and other text", juce::KeyPress ('z', {}, 0), 1010, true },
        { "a second press after the first came back", z, 1020, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        EXPECT_EQ (echoes.cameBack (step.key, step.at), step.cameBack);
    }
}

TEST (KeyEchoes, EachHandingOverIsSpentOnceAndForgottenAfterItsLifetime)
{
    ruvo::KeyEchoes echoes;
    echoes.handedToHost (z, 100);
    echoes.handedToHost (z, 110);
    EXPECT_TRUE (echoes.cameBack (z, 120));
    EXPECT_TRUE (echoes.cameBack (z, 130));
    EXPECT_FALSE (echoes.cameBack (z, 140));

    // A host that keeps the key: a press long after is the user's own.
    echoes.handedToHost (q, 200);
    EXPECT_FALSE (echoes.cameBack (q, 200 + ruvo::KeyEchoes::lifetimeMs + 1));

    // Across the millisecond counter's wrap.
    echoes.handedToHost (q, 0xfffffff0u);
    EXPECT_TRUE (echoes.cameBack (q, 0x10u));
}
} // namespace
