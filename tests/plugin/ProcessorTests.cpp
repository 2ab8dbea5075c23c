/*
 * Checks the plug-in's processor through the generic juce::AudioProcessor interface, the way a
 * host sees it. Each test builds its own instance, so no state passes from one to another.
 * Together they pin down a processor that outputs silence, has a single output bus, keeps no state
 * and has one program whose name stays empty.
 */
#include "plugin/RuvoProcessor.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    // createPluginFilter() returns a raw pointer that the caller owns, so it is wrapped at once
    // and deleted when the test ends.
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}
} // namespace

TEST (Processor, WritesSilenceForEveryBlockSize)
{
    auto processor = makeProcessor();
    processor->prepareToPlay (44100.0, 512);

    // The processor is prepared once for 512 samples, so 777 also covers a block larger than
    // announced. With 0 the sample loops do not run and only the buffer's shape is checked.
    for (const auto blockSize : { 0, 1, 512, 777 })
    {
        SCOPED_TRACE (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);

        // Garbage first, so a channel that is not cleared shows.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f + (float) i);

        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);

        EXPECT_EQ (buffer.getNumChannels(), 2);
        EXPECT_EQ (buffer.getNumSamples(), blockSize);

        // ASSERT stops at the first non-zero sample; EXPECT could report up to 2 x 777 = 1554
        // failures for one block.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "channel " << channel << " sample " << i;
    }
}

TEST (Processor, OffersOneStereoOutputAndNoMidi)
{
    auto processor = makeProcessor();
    EXPECT_EQ (processor->getName(), "Ruvo");
    // The flag picks the direction: true counts input buses, false output buses.
    EXPECT_EQ (processor->getBusCount (true), 0);
    EXPECT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->getParameters().isEmpty());
}

TEST (Processor, AcceptsMonoAndStereoOutputsOnly)
{
    auto processor = makeProcessor();

    struct Case
    {
        const char* name;
        juce::AudioChannelSet output;
        // Tells a layout without any output bus from one whose bus is present but disabled; when
        // false, output is not used.
        bool hasOutputBus;
        bool expected;
    };

    const Case cases[] = {
        { "mono", juce::AudioChannelSet::mono(), true, true },
        { "stereo", juce::AudioChannelSet::stereo(), true, true },
        { "5.1", juce::AudioChannelSet::create5point1(), true, false },
        { "disabled", juce::AudioChannelSet::disabled(), true, false },
        { "no output bus", {}, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Input buses stay empty in each case, so only the output side varies.
        juce::AudioProcessor::BusesLayout layout;

        if (c.hasOutputBus)
            layout.outputBuses.add (c.output);

        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.expected);
    }
}

TEST (Processor, StateIsEmptyAndIgnoresWhatItIsGiven)
{
    auto processor = makeProcessor();

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_EQ (state.getSize(), (size_t) 0);

    const char garbage[] = "not a state at all";
    // sizeof counts the terminating zero too, so 19 bytes are passed.
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    processor->setStateInformation (nullptr, 0);

    // Asks again to show that neither call above left anything to save.
    processor->getStateInformation (state);
    EXPECT_EQ (state.getSize(), (size_t) 0);
}

TEST (Processor, HasOneUnnamedProgram)
{
    auto processor = makeProcessor();
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), juce::String());

    processor->setCurrentProgram (0);
    processor->changeProgramName (0, "renamed");
    EXPECT_EQ (processor->getProgramName (0), juce::String());
}
