#include "hosting/HeldNotes.h"

namespace torvane::hosting
{

HeldNotes::HeldNotes() { catchUp.ensureSize (65536); }

void HeldNotes::reset() noexcept {}

void HeldNotes::recordBypassed (const juce::MidiBuffer&) noexcept {}

const juce::MidiBuffer& HeldNotes::prepareBlock (const juce::MidiBuffer& hostMidi) noexcept { return hostMidi; }

void HeldNotes::addPending (int) noexcept {}

} // namespace torvane::hosting
