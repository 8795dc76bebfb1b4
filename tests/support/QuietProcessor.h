#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace veltra::test
{

/** The overrides every stand-in processor needs but few care about: no editor,
    one program, no state, no tail, MIDI in, nothing processed. Base is
    juce::AudioProcessor or juce::AudioPluginInstance; a fake overrides only what
    its test looks at. */
template <typename Base>
class QuietProcessor : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "Quiet"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using Base::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace veltra::test
