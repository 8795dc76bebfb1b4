#include "hosting/InstrumentBlock.h"

namespace torvane::hosting
{

bool configureInstrumentBuses (const juce::AudioProcessor&, juce::AudioProcessor&) { return true; }

void InstrumentBlock::prepare (const juce::AudioProcessor&, int) {}

void InstrumentBlock::convert (const juce::AudioBuffer<float>&, int, juce::AudioBuffer<float>&, int, int) {}

} // namespace torvane::hosting
