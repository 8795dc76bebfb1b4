#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace veltra::test
{

/** Prepares a processor the way a host does: the rate and block size it reports
    first, then prepareToPlay. */
inline void prepareAsHost (juce::AudioProcessor& processor, double rate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

/** Asks an effect processor for its main buses in one layout and its side chain
    (input bus 1) in another, as a host arranging the track would. */
inline bool layOutEffect (juce::AudioProcessor& processor, const juce::AudioChannelSet& main,
                          const juce::AudioChannelSet& sideChain)
{
    auto layout = processor.getBusesLayout();
    layout.getChannelSet (true, 0) = main;
    layout.getChannelSet (true, 1) = sideChain;
    layout.getChannelSet (false, 0) = main;
    return processor.setBusesLayout (layout);
}

} // namespace veltra::test
