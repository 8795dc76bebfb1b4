#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvane::hosting
{

/** Asks a hosted instrument for the bus layout closest to ours that it accepts.
    Returns true when the plug-in may be used (it ends up with a main output that
    has channels). Changes only the plug-in's bus layout; callers make sure the
    plug-in is not processing meanwhile. */
bool configureInstrumentBuses (const juce::AudioProcessor& ours, juce::AudioProcessor& plugin);

/** The 32-sample scratch buffer a hosted instrument processes in, with the
    converter that folds stereo into mono and spreads mono into stereo. */
class InstrumentBlock
{
public:
    /** Sizes the block for the plug-in: the larger of its total input and output
        channel counts, by blockSize samples. Reallocates only when that changes. */
    void prepare (const juce::AudioProcessor& plugin, int blockSize);

    /** Copies numSamples of the first one or two channels of source into dest,
        treating them as having sourceChannels and destChannels channels (1 or 2):
        2 into 1 averages, 1 into 2 duplicates. Real-time safe. */
    static void convert (const juce::AudioBuffer<float>& source, int sourceChannels,
                         juce::AudioBuffer<float>& dest, int destChannels, int numSamples);

    juce::AudioBuffer<float> scratch;
    int channels = 0;
    int blockSize = 0;
};

} // namespace torvane::hosting
