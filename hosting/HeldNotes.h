#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace torvane::hosting
{

/** What a hosted instrument holds, per MIDI channel, and what happened to it
    while the host bypassed us, so that the first block after a bypass can bring
    the instrument up to date (note-offs, pedal release, controllers, pressure and
    pitch bend) instead of leaving notes hanging.

    Every member is used on the audio thread under the processor's processLock,
    and by a load on the message thread under the same lock.
*/
class HeldNotes
{
public:
    /** A set of the 128 MIDI notes. */
    struct NoteSet
    {
        std::uint64_t bits[2] {};

        bool contains (int note) const noexcept { return (bits[note >> 6] >> (note & 63)) & 1u; }
        void add (int note) noexcept { bits[note >> 6] |= std::uint64_t (1) << (note & 63); }
        void remove (int note) noexcept { bits[note >> 6] &= ~(std::uint64_t (1) << (note & 63)); }
        void clear() noexcept { bits[0] = bits[1] = 0; }
        bool isEmpty() const noexcept { return (bits[0] | bits[1]) == 0; }
        void unite (const NoteSet& other) noexcept { bits[0] |= other.bits[0]; bits[1] |= other.bits[1]; }
    };

    /** One MIDI channel's record. */
    struct Channel
    {
        NoteSet held;                      ///< held by the instrument (tracked on processed blocks)
        NoteSet pendingOff;                ///< held notes released during bypass
        bool sustainDown = false;
        bool sustainRelease = false;
        std::array<std::uint8_t, 128> controllers;   ///< 255 = none
        std::array<std::uint8_t, 128> polyPressure;  ///< 255 = none
        std::int32_t channelPressure = -1;
        std::int32_t pitchBend = -1;

        Channel() { controllers.fill (255); polyPressure.fill (255); }
    };

    /** Reserves the catch-up buffer (64 KiB) so that filling it never allocates. */
    HeldNotes();

    /** Back to the empty state, catch-up off (a new instrument was loaded). */
    void reset() noexcept;

    /** Records one block's MIDI while bypassed. */
    void recordBypassed (const juce::MidiBuffer& midi) noexcept;

    /** For a block that reaches the instrument: when a catch-up is due, builds it
        (catch-up messages at sample 0, then the host's events) and returns it;
        otherwise returns the host's MIDI. Then tracks what the instrument holds from
        the returned events. */
    const juce::MidiBuffer& prepareBlock (const juce::MidiBuffer& hostMidi) noexcept;

    /** Appends channel c's catch-up messages to catchUp and clears what it sent. */
    void addPending (int channel) noexcept;

    std::array<Channel, 16> channelRecords;
    bool catchUpPending = false;
    juce::MidiBuffer catchUp;
};

} // namespace torvane::hosting
