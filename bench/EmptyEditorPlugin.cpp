// The framework's own floor in a host: a VST3 plug-in whose editor is an empty component of the
// editor's size, with nothing else. Whatever it costs in the project's VST3 host while nothing
// happens, every plug-in editor of the framework costs there.
//
// Built on demand for the benchmark (target RuvoEmptyEditor_VST3).

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class EmptyEditor : public juce::AudioProcessorEditor
{
public:
    explicit EmptyEditor (juce::AudioProcessor& owner)
        : AudioProcessorEditor (owner)
    {
        setSize (1100, 700);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class EmptyProcessor : public juce::AudioProcessor
{
public:
    EmptyProcessor()
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "RuvoEmptyEditor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new EmptyEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new EmptyProcessor(); }
