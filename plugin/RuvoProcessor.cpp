#include "plugin/RuvoProcessor.h"

#include "flow/BackgroundWorkers.h"
#include "plugin/RuvoEditor.h"

RuvoProcessor::RuvoProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    BackgroundWorkers::processorCreated();
}

// The last processor of the module stops and waits for the workers still running, so the host
// can unload the module without a thread left in its code.
RuvoProcessor::~RuvoProcessor() { BackgroundWorkers::processorDestroyed(); }

const juce::String RuvoProcessor::getName() const { return "Ruvo"; }

void RuvoProcessor::prepareToPlay (double, int) {}
void RuvoProcessor::releaseResources() {}

void RuvoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double RuvoProcessor::getTailLengthSeconds() const { return 0.0; }
bool RuvoProcessor::acceptsMidi() const { return false; }
bool RuvoProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* RuvoProcessor::createEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return new RuvoEditor (*this);
}

bool RuvoProcessor::hasEditor() const { return true; }

int RuvoProcessor::getNumPrograms() { return 1; }
int RuvoProcessor::getCurrentProgram() { return 0; }
void RuvoProcessor::setCurrentProgram (int) {}
const juce::String RuvoProcessor::getProgramName (int) { return {}; }
void RuvoProcessor::changeProgramName (int, const juce::String&) {}

void RuvoProcessor::getStateInformation (juce::MemoryBlock&) {}
void RuvoProcessor::setStateInformation (const void*, int) {}

bool RuvoProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// The format wrappers call this with the wrapper type already set for the duration of the call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RuvoProcessor(); }
