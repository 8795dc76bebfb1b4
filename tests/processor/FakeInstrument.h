#pragma once

#include "tests/support/QuietProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace veltra::test
{

/** A hosted parameter that counts how often its value was written. Its ID is its
    index as decimal text, which is also the ID a plain indexed parameter gets, so
    targets and slots name it the same either way. */
class CountingParameter : public juce::AudioParameterFloat
{
public:
    CountingParameter (int index, const juce::String& unit = {},
                       std::function<juce::String (float, int)> text = nullptr)
        : juce::AudioParameterFloat (juce::ParameterID { juce::String (index), 1 },
                                     "Param " + juce::String (index + 1),
                                     juce::NormalisableRange<float> (0.0f, 1.0f),
                                     0.5f,
                                     juce::AudioParameterFloatAttributes().withLabel (unit).withStringFromValueFunction (std::move (text)))
    {
    }

    /** The normalised value, through the public interface of every parameter. */
    float value() const { return static_cast<const juce::AudioProcessorParameter&> (*this).getValue(); }
    void set (float normalised) { static_cast<juce::AudioProcessorParameter&> (*this).setValue (normalised); }

    std::atomic<int> writes { 0 };

protected:
    void valueChanged (float) override { ++writes; }
};

/** What the tests' stand-ins for a hosted VST3 instrument tell of themselves. */
inline void describeTestInstrument (juce::PluginDescription& d, const juce::String& name, const juce::String& file,
                                    int inputs, int outputs)
{
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = "Instrument";
    d.manufacturerName = "Test";
    d.version = "1.0";
    d.fileOrIdentifier = file;
    d.isInstrument = true;
    d.numInputChannels = inputs;
    d.numOutputChannels = outputs;
}

/** A hosted instrument that stands in for a loaded VST3 plug-in. It keeps a fixed
    bus layout (0 input channels means no input bus), writes a recognisable
    signal and records, per processBlock call, what it was given. It never
    allocates while processing, so the processor's own allocations show alone. */
class FakeInstrument : public veltra::test::QuietProcessor<juce::AudioPluginInstance>
{
public:
    static constexpr int maxCalls = 1024;
    static constexpr int maxEvents = 16;
    static constexpr int maxRecordedParameters = 8;

    struct Event
    {
        int position = 0;
        int numBytes = 0;
        std::array<juce::uint8, 3> bytes {};
    };

    struct Call
    {
        int numSamples = 0;
        int numChannels = 0;
        bool hadPlayHead = false;
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        int numEvents = 0;
        std::array<Event, maxEvents> events {};
        std::array<float, 2> input {};   ///< first sample of the main input's channels
        std::array<float, maxRecordedParameters> parameters {};
    };

    explicit FakeInstrument (int inputChannels = 2, int outputChannels = 2, int numParameters = 4)
        : QuietProcessor (makeBuses (inputChannels, outputChannels)),
          declaredInputs (inputChannels),
          declaredOutputs (outputChannels),
          calls (std::make_unique<std::array<Call, maxCalls>>())
    {
        for (int i = 0; i < numParameters; ++i)
            juce::AudioProcessor::addParameter (new CountingParameter (i));
    }

    /** For tests that need texts and labels of their own. */
    void addCustomParameter (std::unique_ptr<CountingParameter> parameter) { juce::AudioProcessor::addParameter (parameter.release()); }

    CountingParameter& parameter (int index) { return *static_cast<CountingParameter*> (getParameters()[index]); }

    const Call& call (int index) const { return (*calls)[(size_t) index]; }
    int numCalls() const { return juce::jmin (callCount.load(), maxCalls); }
    void forgetCalls() { callCount = 0; }

    /** What each output channel is filled with; with countSamples, channel c carries
        the running sample number (from 1) times levels[c] instead. */
    std::array<float, 2> levels { 0.25f, -0.5f };
    bool countSamples = false;

    int prepareCount = 0, releaseCount = 0;
    double preparedRate = 0.0;
    juce::MemoryBlock state { "fake-state", 10 };

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        describeTestInstrument (d, getName(), "/tmp/Fake.vst3", declaredInputs, declaredOutputs);
    }

    const juce::String getName() const override { return "Fake Instrument"; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainOutputChannels() == declaredOutputs && layout.getMainInputChannels() == declaredInputs;
    }

    void prepareToPlay (double rate, int) override
    {
        ++prepareCount;
        preparedRate = rate;
    }

    void releaseResources() override { ++releaseCount; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto index = callCount.fetch_add (1);

        if (index < maxCalls)
        {
            auto& c = (*calls)[(size_t) index];
            c.numSamples = buffer.getNumSamples();
            c.numChannels = buffer.getNumChannels();

            auto* head = getPlayHead();
            c.hadPlayHead = head != nullptr;
            c.position = head != nullptr ? head->getPosition() : juce::nullopt;

            c.numEvents = 0;

            for (const auto event : midi)
            {
                if (c.numEvents == maxEvents)
                    break;

                auto& e = c.events[(size_t) c.numEvents++];
                e.position = event.samplePosition;
                e.numBytes = juce::jmin (event.numBytes, 3);
                std::copy (event.data, event.data + e.numBytes, e.bytes.begin());
            }

            const auto inputs = getTotalNumInputChannels();

            for (int ch = 0; ch < 2; ++ch)
                c.input[(size_t) ch] = ch < inputs && buffer.getNumSamples() > 0 ? buffer.getSample (ch, 0) : 0.0f;

            const auto& params = getParameters();

            for (int i = 0; i < juce::jmin (params.size(), maxRecordedParameters); ++i)
                c.parameters[(size_t) i] = params[i]->getValue();
        }

        const auto outputs = getChannelCountOfBus (false, 0);

        for (int ch = 0; ch < juce::jmin (outputs, buffer.getNumChannels(), 2); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            for (int s = 0; s < buffer.getNumSamples(); ++s)
                data[s] = countSamples ? (float) (samplesProcessed + s + 1) * levels[(size_t) ch] : levels[(size_t) ch];
        }

        samplesProcessed += buffer.getNumSamples();
    }


    void getStateInformation (juce::MemoryBlock& destData) override { destData = state; }
    void setStateInformation (const void* data, int size) override { state = juce::MemoryBlock (data, (size_t) size); }

private:
    static BusesProperties makeBuses (int inputs, int outputs)
    {
        BusesProperties properties;

        if (inputs > 0)
            properties = properties.withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (inputs), true);

        return properties.withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
    }

    const int declaredInputs, declaredOutputs;
    std::unique_ptr<std::array<Call, maxCalls>> calls;
    std::atomic<int> callCount { 0 };
    juce::int64 samplesProcessed = 0;
};

} // namespace veltra::test
