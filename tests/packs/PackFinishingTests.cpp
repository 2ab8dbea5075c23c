// The finishing step on its own: packs placed at the same destination at the same moment, as two
// editors of one host may do.
#include "packs/PackFinishing.h"
#include "packs/PackRules.h"
#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Two finishing steps to one destination share its ".partial" name: one must not delete or move
// the other's half-copied file, so each that reports success leaves a whole pack there.
TEST (PackFinishing, StepsToOneDestinationAtOnceEachPlaceAWholePack)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-pack-finishing-");
    const auto destination = folder.getChildFile ("Same.zip");
    constexpr size_t size = 32 << 20;
    constexpr int steps = 4;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        std::vector<juce::MemoryBlock> contents;
        std::vector<juce::File> temporaries;

        for (int i = 0; i < steps; ++i)
        {
            contents.emplace_back (size);
            contents.back().fillWith ((juce::uint8) ('a' + i));
            temporaries.push_back (folder.getChildFile ("pack" + juce::String (i) + ".part"));
            ASSERT_TRUE (temporaries.back().replaceWithData (contents.back().getData(), size));
        }

        const StopFlag stop;
        std::atomic<int> ready { 0 };
        bool placed[steps] = {};
        std::vector<std::thread> threads;

        for (int i = 0; i < steps; ++i)
            threads.emplace_back (
                [&, i]
                {
                    for (++ready; ready.load() < steps;)
                        std::this_thread::yield();

                    placed[i] = PackFinishing::finishPack (temporaries[(size_t) i], destination, stop);
                });

        for (auto& thread : threads)
            thread.join();

        juce::MemoryBlock result;
        ASSERT_TRUE (destination.loadFileAsData (result));
        bool resultIsOneOfThem = false;

        for (int i = 0; i < steps; ++i)
        {
            EXPECT_TRUE (placed[i]) << "step " << i;
            EXPECT_FALSE (temporaries[(size_t) i].exists());
            resultIsOneOfThem = resultIsOneOfThem || result == contents[(size_t) i];
        }

        EXPECT_TRUE (resultIsOneOfThem);
        EXPECT_FALSE (PackRules::partialFileFor (destination).exists());
    }

    folder.deleteRecursively();
}
} // namespace
