/*
 * Doubles its main channels in place, mixes up to two side-chain channels into each of them, and
 * logs what every block looked like on entry. The constructor turns the chosen layouts into buses
 * and keeps copies that the layout check compares against. Processing takes a slot number from an
 * atomic counter and fills that slot before it changes a sample. Tests read the log back through
 * call() and numCalls().
 */
#pragma once

#include "tests/support/QuietProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace veltra::test
{

/** A hosted effect that stands in for a loaded VST3 plug-in: a main input and
    output of one layout, optionally a side-chain input bus that takes only its own
    layout (or disabled), and a reported latency. Its output is
        out[c][i] = 2 * main[c][i] + side[0][i] + 4 * side[1][i]
    (missing side channels count as silent), and it records, per call, what it was
    given. It never allocates while processing. */
class FakeEffect : public QuietProcessor<juce::AudioPluginInstance>
{
public:
    // Calls past this many are still processed and counted, but leave no record.
    static constexpr int maxCalls = 256;

    struct Call
    {
        int numSamples = 0;
        int numChannels = 0;
        int numEvents = 0;
        bool hadPlayHead = false;
        std::array<float, 4> first {}; ///< sample 0 of each view channel
        // Read pointers of the first four channels, for comparing which memory was passed in;
        // nothing here keeps that memory alive after the call.
        std::array<const float*, 4> memory {};
    };

    explicit FakeEffect (juce::AudioChannelSet main = juce::AudioChannelSet::stereo(),
                         juce::AudioChannelSet sideChain = juce::AudioChannelSet::stereo(),
                         bool hasSideChainBus = true, int latency = 0)
        : QuietProcessor (makeBuses (main, sideChain, hasSideChainBus)),
          mainLayout (main),
          sideLayout (sideChain),
          calls (std::make_unique<std::array<Call, maxCalls>>())
    {
        setLatencySamples (latency);
    }

    const juce::String getName() const override { return "Fake Effect"; }
    bool acceptsMidi() const override { return false; }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.isInstrument = false;
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        if (layout.getMainInputChannelSet() != mainLayout || layout.getMainOutputChannelSet() != mainLayout)
            return false;

        // A layout without a second input bus yields a default set, which is disabled, so it
        // passes as well.
        const auto side = layout.getChannelSet (true, 1);
        return side.isDisabled() || side == sideLayout;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // fetch_add returns the count before the increment, so the first call gets slot 0.
        const auto index = callCount.fetch_add (1);

        if (index < maxCalls)
        {
            auto& c = (*calls)[(size_t) index];
            c.numSamples = buffer.getNumSamples();
            c.numChannels = buffer.getNumChannels();
            c.numEvents = midi.getNumEvents();
            c.hadPlayHead = getPlayHead() != nullptr;

            // Must run before the mixing below, which overwrites the main channels. Entries for
            // channels the buffer lacks keep 0 and null.
            for (int ch = 0; ch < juce::jmin (4, buffer.getNumChannels()); ++ch)
            {
                c.memory[(size_t) ch] = buffer.getReadPointer (ch);
                c.first[(size_t) ch] = buffer.getNumSamples() > 0 ? buffer.getSample (ch, 0) : 0.0f;
            }
        }

        // Side channels follow the main ones: with a stereo main bus and four channels, they are
        // channels 2 and 3. With inputs of 1 throughout, each main sample becomes 2 + 1 + 4 = 7.
        const auto mainChannels = getMainBusNumInputChannels();
        const auto sideChannels = juce::jmax (0, buffer.getNumChannels() - mainChannels);
        const auto* side0 = sideChannels > 0 ? buffer.getReadPointer (mainChannels) : nullptr;
        const auto* side1 = sideChannels > 1 ? buffer.getReadPointer (mainChannels + 1) : nullptr;

        for (int ch = 0; ch < juce::jmin (mainChannels, buffer.getNumChannels()); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] = 2.0f * data[i] + (side0 != nullptr ? side0[i] : 0.0f)
                          + (side1 != nullptr ? 4.0f * side1[i] : 0.0f);
        }
    }

    const Call& call (int index) const { return (*calls)[(size_t) index]; }
    // Capped to the slots that exist: after 300 calls it returns 256.
    int numCalls() const { return juce::jmin (callCount.load(), maxCalls); }

private:
    static BusesProperties makeBuses (juce::AudioChannelSet main, juce::AudioChannelSet side, bool hasSide)
    {
        auto properties = BusesProperties().withInput ("Input", main, true);

        // Added second, so it becomes input bus 1, the one the layout check looks up.
        if (hasSide)
            properties = properties.withInput ("Sidechain", side, true);

        return properties.withOutput ("Output", main, true);
    }

    const juce::AudioChannelSet mainLayout, sideLayout;
    std::unique_ptr<std::array<Call, maxCalls>> calls;
    std::atomic<int> callCount { 0 };
};

} // namespace veltra::test
