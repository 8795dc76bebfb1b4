#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace torvane::hosting
{

class MissedMidi;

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

    /** The last controller, polyphonic pressure, channel pressure and pitch-bend
        values a channel received that the instrument did not hear. */
    struct Values
    {
        std::array<std::uint8_t, 128> controllers;   ///< 255 = none
        std::array<std::uint8_t, 128> polyPressure;  ///< 255 = none
        std::int32_t channelPressure = -1;
        std::int32_t pitchBend = -1;

        Values() { controllers.fill (255); polyPressure.fill (255); }

        /** Takes a reset of all controllers (121): the values it defines, and pressure
            0 for every note in `pressed` or with a pressure kept. */
        void resetAllControllers (const NoteSet& pressed) noexcept;

        /** Calls send (status, data1, data2, numBytes) for each value kept, as the
            message that restores it on the given channel: controllers in number
            order, then note pressures, channel pressure and pitch bend. */
        template <typename Send>
        void forEachMessage (int channel, Send&& send) const noexcept
        {
            for (int k = 0; k < 128; ++k)
                if (controllers[(size_t) k] != 255)
                    send (0xb0 + channel, k, controllers[(size_t) k], 3);

            for (int n = 0; n < 128; ++n)
                if (polyPressure[(size_t) n] != 255)
                    send (0xa0 + channel, n, polyPressure[(size_t) n], 3);

            if (channelPressure != -1)
                send (0xd0 + channel, channelPressure, 0, 2);

            if (pitchBend != -1)
                send (0xe0 + channel, pitchBend & 0x7f, (pitchBend >> 7) & 0x7f, 3);
        }
    };

    /** One MIDI channel's record. */
    struct Channel : Values
    {
        NoteSet held;                      ///< held by the instrument (tracked on processed blocks)
        NoteSet pendingOff;                ///< held notes released during bypass
        bool sustainDown = false;
        bool sustainRelease = false;
    };

    /** The most a catch-up can take in a MidiBuffer: per channel 128 note-offs, the
        pedal, 128 controllers and 128 pressures of three bytes, channel pressure of
        two and pitch bend of three, each behind the buffer's six bytes of header. */
    static constexpr int maxCatchUpBytes = 16 * ((128 + 1 + 128 + 128 + 1) * (3 + 6) + (2 + 6));

    /** Reserves the catch-up buffer (64 KiB) so that filling it never allocates. */
    HeldNotes();

    /** Back to the empty state, catch-up off (a new instrument was loaded). */
    void reset() noexcept;

    /** Records one block's MIDI while bypassed. */
    void recordBypassed (const juce::MidiBuffer& midi) noexcept;

    /** Records one message (its raw bytes) while bypassed. */
    void recordBypassed (const juce::uint8* data, int numBytes) noexcept;

    /** Fills `out` with what the instrument receives for the samples start ..
        start + length - 1 of the host's MIDI: a due catch-up first, at sample 0, then
        the host's events of that range, moved by -start. Then tracks what the
        instrument holds from exactly what went into `out`.

        `out` never grows past `capacity` bytes (reserve at least that much), so this
        never allocates: when the events do not fit, system exclusive and other long
        messages are left out first, then channel messages that release nothing;
        note-offs, pedal releases and all-notes-off go in before anything else. What
        is still left out, apart from the long messages, goes to `overflow`, to be
        caught up at the next block. */
    void deliver (const juce::MidiBuffer& hostMidi, int start, int length, juce::MidiBuffer& out, int capacity,
                  MissedMidi& overflow) noexcept;

    /** Appends channel c's catch-up messages to catchUp and clears what it sent. */
    void addPending (int channel) noexcept;

    std::array<Channel, 16> channelRecords;
    bool catchUpPending = false;
    juce::MidiBuffer catchUp;

private:
    void track (const juce::MidiBuffer& delivered) noexcept;
};

/** MIDI that never reached the instrument (the processing lock was busy, a
    preparation was due, no sub-block took it, or it did not fit), kept by the
    audio thread in a fixed record until it can be handed to HeldNotes the way a
    bypass is recorded.

    It keeps only what a catch-up can send, so it never fills up: per channel the
    notes released, all-notes-off, a pedal release, a reset of all controllers, and
    the last controller, pressure and pitch bend values. Note-ons and the pedal
    going down are not kept, as a bypass does not replay them either.
*/
class MissedMidi
{
public:
    MissedMidi();

    /** Keeps the events of `midi` whose sample position lies in from .. to - 1. */
    void record (const juce::MidiBuffer& midi, int from, int to) noexcept;

    /** Keeps one message (its raw bytes). */
    void record (const juce::uint8* data, int numBytes) noexcept;

    bool isEmpty() const noexcept { return empty; }

    /** Records everything kept into `notes` as bypassed MIDI, then forgets it. */
    void passTo (HeldNotes& notes) noexcept;

    /** Forgets everything kept. */
    void clear() noexcept;

private:
    struct Channel : HeldNotes::Values
    {
        HeldNotes::NoteSet released;
        bool allNotesOff = false;
        bool resetAll = false;
        bool pedalUp = false;
    };

    std::array<Channel, 16> channels;
    bool empty = true;
};

} // namespace torvane::hosting
