#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace torvane::hosting
{

/** Appends one event at the end of a MidiBuffer, in the buffer's own layout, without
    the walk from the start that juce::MidiBuffer::addEvent makes to find an event's
    place: appending N events in order costs N steps instead of N squared.

    The caller appends in order of sample position: an event must not come before
    the buffer's last one (asserted in debug builds). numBytes is the message's exact
    length, as the events of a MidiBuffer have it. The buffer grows only within
    `capacity` bytes, which the caller has reserved (MidiBuffer::ensureSize), so this
    never allocates: an event that does not fit, or that a MidiBuffer cannot hold
    (no bytes, 64 KiB or more), is not added and the call returns false.
*/
bool appendMidiEvent (juce::MidiBuffer& buffer, int capacity, const juce::uint8* bytes, int numBytes,
                      int samplePosition) noexcept;

} // namespace torvane::hosting
