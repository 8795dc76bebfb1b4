/*
 * Negotiates a bus layout with a hosted instrument and converts audio between its channel count
 * and ours. The scratch buffer is sized from the plug-in's channel totals, so prepare has to run
 * after the layout is settled. The conversion keeps no state and handles mono and stereo only.
 */
#include "hosting/InstrumentBlock.h"

namespace torvane::hosting
{

namespace
{

/** The plug-in's current layout with bus 0 of each direction set to the given
    layout and every other bus either switched off or put back to its default. */
juce::AudioProcessor::BusesLayout layoutFor (const juce::AudioProcessor& plugin, const juce::AudioChannelSet& input,
                                             const juce::AudioChannelSet& output, bool othersDisabled)
{
    auto layout = plugin.getBusesLayout();

    const auto fill = [&] (bool isInput, const juce::AudioChannelSet& main)
    {
        auto& sets = isInput ? layout.inputBuses : layout.outputBuses;

        // A direction without buses is left empty, so an instrument with no inputs gets a layout
        // that matches it.
        for (int i = 0; i < sets.size(); ++i)
        {
            if (i == 0)
                sets.getReference (i) = main;
            else if (othersDisabled)
                sets.getReference (i) = juce::AudioChannelSet::disabled();
            else if (auto* bus = plugin.getBus (isInput, i))
                sets.getReference (i) = bus->getDefaultLayout();
        }
    };

    fill (true, input);
    fill (false, output);
    return layout;
}

/** The layout itself, then its counterpart: stereo for a mono layout, else mono. */
juce::AudioChannelSet alternativeTo (const juce::AudioChannelSet& layout)
{
    // Returns the counterpart alone; callers put the layout itself in front of it. Anything but
    // one channel, an empty layout included, gives mono.
    return layout.size() == 1 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
}

} // namespace

bool configureInstrumentBuses (const juce::AudioProcessor& ours, juce::AudioProcessor& plugin)
{
    if (plugin.getBusCount (false) == 0)
        return false;

    const auto ourInput = ours.getChannelLayoutOfBus (true, 0);
    const auto ourOutput = ours.getChannelLayoutOfBus (false, 0);

    juce::Array<juce::AudioChannelSet> inputs;

    // The input falls back from our layout to its counterpart and then to none, since an
    // instrument can do without one.
    if (plugin.getBusCount (true) > 0 && ourInput.size() > 0)
        inputs.addArray ({ ourInput, alternativeTo (ourInput), juce::AudioChannelSet::disabled() });
    else
        inputs.add (juce::AudioChannelSet::disabled());

    const juce::Array<juce::AudioChannelSet> outputs { ourOutput, alternativeTo (ourOutput) };

    // A matching output outweighs a matching input: with stereo on both sides, stereo, mono and
    // disabled inputs are tried before the output turns mono. For each pair, switching the other
    // buses off comes before their defaults, which makes up to 12 attempts.
    for (const auto& output : outputs)
        for (const auto& input : inputs)
            for (const auto othersDisabled : { true, false })
                if (plugin.setBusesLayout (layoutFor (plugin, input, output, othersDisabled)))
                    return true;

    // With every candidate refused, the plug-in can still be used if its main output has channels.
    return plugin.getChannelCountOfBus (false, 0) > 0;
}

void InstrumentBlock::prepare (const juce::AudioProcessor& plugin, int newBlockSize)
{
    // One buffer serves input and output, so 2 inputs and 6 outputs need 6 channels.
    channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    blockSize = newBlockSize;

    if (scratch.getNumChannels() != channels || scratch.getNumSamples() != blockSize)
        scratch.setSize (channels, blockSize);
}

void InstrumentBlock::convert (const juce::AudioBuffer<float>& source, int sourceChannels,
                               juce::AudioBuffer<float>& dest, int destChannels, int numSamples)
{
    // The counts are what the caller treats the buffers as; never reach past what
    // they really hold.
    sourceChannels = juce::jmin (sourceChannels, source.getNumChannels(), 2);
    // The cap of 2 leaves further channels of dest untouched, so their old content stays.
    destChannels = juce::jmin (destChannels, dest.getNumChannels(), 2);
    numSamples = juce::jmin (numSamples, source.getNumSamples(), dest.getNumSamples());

    if (sourceChannels < 1 || destChannels < 1 || numSamples < 1)
        return;

    // Samples of 0.8 and 0.4 add up to 1.2 and are halved to 0.6, so two full-scale channels
    // cannot exceed full scale.
    if (sourceChannels == 2 && destChannels == 1)
    {
        dest.copyFrom (0, 0, source, 0, 0, numSamples);
        dest.addFrom (0, 0, source, 1, 0, numSamples);
        dest.applyGain (0, 0, numSamples, 0.5f);
        return;
    }

    dest.copyFrom (0, 0, source, 0, 0, numSamples);

    // A mono source feeds channel 0 to both sides.
    if (destChannels >= 2)
        dest.copyFrom (1, 0, source, sourceChannels >= 2 ? 1 : 0, 0, numSamples);
}

} // namespace torvane::hosting
