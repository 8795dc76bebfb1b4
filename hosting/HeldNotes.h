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
    /** How many times each of the 128 MIDI notes was started and not yet ended, as
        an instrument that starts a voice for every note-on would count it. */
    struct NoteCounts
    {
        /** Note-ons of one note on one channel counted at most. A note stacks when MIDI
            from several sources meets on one channel (layered clips, a second
            keyboard), rarely more than a few deep; every step of the limit lets the
            longest catch-up grow by 16 x 128 note-offs, one more delivery. */
        static constexpr int maxCount = 4;

        std::array<std::uint8_t, 128> counts {};

        int count (int note) const noexcept { return counts[(size_t) note]; }
        bool contains (int note) const noexcept { return counts[(size_t) note] != 0; }

        /** One more, unless the count is at maxCount. */
        void add (int note) noexcept
        {
            auto& c = counts[(size_t) note];
            c = (std::uint8_t) juce::jmin ((int) c + 1, maxCount);
        }

        /** One fewer, never below none. */
        void remove (int note) noexcept
        {
            auto& c = counts[(size_t) note];
            c = (std::uint8_t) juce::jmax ((int) c - 1, 0);
        }

        void clear() noexcept { counts.fill (0); }
        bool isEmpty() const noexcept;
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
        void resetAllControllers (const NoteCounts& pressed) noexcept;

        /** Forgets the kept values that a reset of all controllers defines (those
            resetAllControllers sets), as one that reached the instrument made them stale. */
        void forgetWhatAResetDefines() noexcept;

        /** Forgets the kept value that the given channel message (its status and first
            data byte) sets, as the instrument was just given a newer one. */
        void forgetValueOf (int status, int data1) noexcept;

        /** Calls send (status, data1, data2, numBytes) for each value kept, as the
            message that restores it on the given channel, and forgets the value:
            controllers in number order, then note pressures, channel pressure and
            pitch bend. Stops when send returns false, keeping that value and the
            rest; returns true when every value was sent. */
        template <typename Send>
        bool takeMessages (int channel, Send&& send) noexcept
        {
            for (int k = 0; k < 128; ++k)
            {
                auto& value = controllers[(size_t) k];

                if (value != 255)
                {
                    if (! send (0xb0 + channel, k, value, 3))
                        return false;

                    value = 255;
                }
            }

            for (int n = 0; n < 128; ++n)
            {
                auto& value = polyPressure[(size_t) n];

                if (value != 255)
                {
                    if (! send (0xa0 + channel, n, value, 3))
                        return false;

                    value = 255;
                }
            }

            if (channelPressure != -1)
            {
                if (! send (0xd0 + channel, channelPressure, 0, 2))
                    return false;

                channelPressure = -1;
            }

            if (pitchBend != -1)
            {
                if (! send (0xe0 + channel, pitchBend & 0x7f, (pitchBend >> 7) & 0x7f, 3))
                    return false;

                pitchBend = -1;
            }

            return true;
        }
    };

    /** One MIDI channel's record. */
    struct Channel : Values
    {
        NoteCounts held;                   ///< held by the instrument (tracked on processed blocks)
        NoteCounts pendingOff;             ///< releases during bypass of what is held, at most `held`

        /** The instrument's pedal may be down: pressed and not lifted since. A reset of
            all controllers leaves it so, as many instruments ignore that reset. */
        bool sustainDown = false;
        bool sustainRelease = false;
        bool soundOff = false;             ///< all sound off arrived during bypass while something may sound
    };

    /** The most events a hosted plug-in is given per processing call. JUCE's VST3
        hosting passes on no more than this many MidiBuffer events, controllers
        included, and silently drops the rest, so anything beyond it would be lost
        without being caught up. */
    static constexpr int maxHostedEvents = 2048;

    /** The most caught-up values (controllers, pressures, pitch bend) a delivery
        carries; the rest follow in the next ones. A JUCE-built instrument's VST3
        wrapper inserts every event it is given with a walk from the start of its
        buffer: 256 events cost it about 0.15 ms, 512 about 0.5 ms and 2048 about 6 ms,
        while a 32-sample delivery at 48 kHz lasts 0.67 ms. 256 keeps that cost near a
        fifth of a delivery, and the longest catch-up of values (16 x 239) still ends
        within 15 deliveries, 10 ms. Releases are not paced: they stop sounds. */
    static constexpr int maxCaughtUpValues = 256;

    /** The space a catch-up message takes in a MidiBuffer at most: three bytes behind
        the buffer's six bytes of header. */
    static constexpr int catchUpEventBytes = 3 + 6;

    /** The most a catch-up can take in a MidiBuffer. A whole one can run to 16 x
        (128 x NoteCounts::maxCount + 260) messages, more than a delivery may hold,
        so it is built one delivery at a time: at most maxHostedEvents messages. */
    static constexpr int maxCatchUpBytes = maxHostedEvents * catchUpEventBytes;

    /** The space reserved for catchUp. */
    static constexpr int catchUpCapacity = 65536;

    /** Reserves the catch-up buffer (catchUpCapacity bytes) so that filling it never allocates. */
    HeldNotes();

    /** Back to the empty state, catch-up off (a new instrument was loaded). */
    void reset() noexcept;

    /** Records one block's MIDI while bypassed, after what was held over for delivery. */
    void recordBypassed (const juce::MidiBuffer& midi) noexcept;

    /** Records one message (its raw bytes) while bypassed. */
    void recordBypassed (const juce::uint8* data, int numBytes) noexcept;

    /** Replaces the content of `out` with what the instrument receives for the
        samples start .. start + length - 1 of the host's MIDI: a due catch-up first,
        at sample 0, then the host's events of that range, moved by -start. With start
        0 (the first sub-block of a block) the host's events before sample 0 come in
        too, at sample 0, ahead of those at 0. Then tracks what the instrument holds
        from exactly what went into `out`; a value the host sends supersedes the one
        the catch-up still keeps for the same controller, pressure or bend.

        `out` takes at most maxHostedEvents events and never grows past `capacity`
        bytes (reserve at least that much), so this never allocates and the hosted
        plug-in is handed every event in it. The catch-up never takes the room of the
        host's own events: its releases take what the host's channel messages leave,
        and its values (at most maxCaughtUpValues) what all of the host's events
        leave; the rest stays due for the next delivery (see addPending). When the
        host's events alone do not fit, an event goes in only if it leaves room, in
        bytes and in number, for every event of higher priority still to come:
        releases first (note-offs, pedal releases, all-notes-off, all-sound-off,
        reset of all controllers), then other channel messages, then system
        exclusive and other long messages. What is left out, apart from the long
        messages, goes to `overflow`, to be caught up at the next delivery; a reset
        of all controllers that goes in makes `overflow` forget the older values it
        resets.

        A release still due never reaches the instrument after what the host begins
        on its channel: when the room leaves such a release for later, the host's
        events on that channel, from the first one that the release must precede, are
        held over to the next delivery, at its sample 0. So are that channel's events
        from the host's first pedal message when the catch-up lifts the pedal in this
        delivery, as JUCE's VST3 hosting hands a plug-in that maps the pedal to a
        parameter one pedal value per call, the last. */
    void deliver (const juce::MidiBuffer& hostMidi, int start, int length, juce::MidiBuffer& out, int capacity,
                  MissedMidi& overflow) noexcept;

    /** Room in a delivery, in messages and in bytes. */
    struct Room
    {
        int events = 0;
        int bytes = 0;
    };

    /** What the host's own events of one delivery begin: a release still due on their
        channel has to reach the instrument ahead of them. */
    struct HostPlays
    {
        std::array<std::array<std::uint64_t, 2>, 16> notesBegun {}; ///< per channel, bit n = note n
        std::uint32_t noteChannels = 0;  ///< bit c: a note begins on channel c
        std::uint32_t pedalPresses = 0;  ///< bit c: the pedal goes down on channel c
        std::uint32_t pedalMessages = 0; ///< bit c: the pedal moves, either way, on channel c

        void beginNote (int channel, int note) noexcept
        {
            notesBegun[(size_t) channel][(size_t) note >> 6] |= std::uint64_t { 1 } << (note & 63);
            noteChannels |= 1u << channel;
        }

        bool begins (int channel, int note) const noexcept
        {
            return ((notesBegun[(size_t) channel][(size_t) note >> 6] >> (note & 63)) & 1u) != 0;
        }
    };

    /** Appends the catch-up to catchUp, at sample 0, as far as the room allows, and
        clears what it sent. First come the releases (a note-off for each pending
        count, all sound off, then the pedal), within `forReleases`: ahead of all
        others those that what the host `plays` now must follow (the note-offs of the
        notes it begins again, all sound off on a channel where it begins a note, the
        pedal where it moves the pedal, and every note-off of a channel where it
        presses the pedal), then the rest of the channels it plays on, then the other
        channels. Then come each channel's values, at most maxCaughtUpValues of them,
        in what `forAll` leaves after the releases. Returns false when some of it is
        left for the next delivery. */
    bool addPending (Room forReleases, Room forAll, const HostPlays& plays) noexcept;

    /** Records what waits to be delivered from an earlier delivery (see deliver) as
        bypassed MIDI, ahead of newer MIDI that the instrument misses. */
    void flushHeldOver() noexcept;

    std::array<Channel, 16> channelRecords;
    bool catchUpPending = false;
    juce::MidiBuffer catchUp;

    /** The space reserved for each of the buffers of held-over events. */
    static constexpr int heldOverCapacity = 32768;

private:
    void track (const juce::MidiBuffer& delivered) noexcept;

    HostPlays hostPlays; ///< what the host's events of the current delivery begin, while catching up

    // The host's events that a delivery held over to the next one (at its sample 0,
    // ahead of the next one's own), and the buffer that collects the next ones.
    juce::MidiBuffer heldOver, heldOverNext;
};

/** MIDI that never reached the instrument (the processing lock was busy, a
    preparation was due, no sub-block took it, or it did not fit), kept by the
    audio thread in a fixed record until it can be handed to HeldNotes the way a
    bypass is recorded.

    It keeps only what a catch-up can send, so it never fills up: per channel how
    often each note was released (up to NoteCounts::maxCount), all-notes-off,
    all-sound-off, a pedal release, a reset of all controllers, and the last
    controller, pressure and pitch bend values. Note-ons and the pedal going down are
    not kept, as a bypass does not replay them either.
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

    /** Records everything kept into `notes` as bypassed MIDI, after what `notes` held
        over for delivery, then forgets it. */
    void passTo (HeldNotes& notes) noexcept;

    /** Forgets what a reset of all controllers on the channel (0..15), just given to the
        instrument, makes stale: the values it defines and a reset kept before it. */
    void forgetWhatAResetSupersedes (int channel) noexcept;

    /** Forgets everything kept. */
    void clear() noexcept;

private:
    struct Channel : HeldNotes::Values
    {
        HeldNotes::NoteCounts released;
        bool allNotesOff = false;
        bool allSoundOff = false;
        bool resetAll = false;
        bool pedalUp = false;
    };

    std::array<Channel, 16> channels;
    bool empty = true;
};

} // namespace torvane::hosting
