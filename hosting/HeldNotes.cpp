#include "hosting/HeldNotes.h"

#include "hosting/MidiAppend.h"

#include <limits>
#include <utility>

namespace torvane::hosting
{

namespace
{

/** A channel message of two or three bytes, with its data bytes masked to 7 bits. */
struct ChannelMessage
{
    int type = 0;      // high nibble of the status byte: 0x80 .. 0xE0
    int channel = 0;   // 0 .. 15
    int data1 = 0;
    int data2 = 0;

    bool isNoteOff() const noexcept { return type == 0x80 || (type == 0x90 && data2 == 0); }
    bool isNoteOn() const noexcept { return type == 0x90 && data2 > 0; }
    bool isController (int number) const noexcept { return type == 0xB0 && data1 == number; }
};

bool parse (const juce::uint8* data, int numBytes, ChannelMessage& message) noexcept
{
    // The length is checked before any byte is read, so data[1] exists below, and data[2] is read
    // only when there are three bytes.
    if (numBytes != 2 && numBytes != 3)
        return false;

    const auto status = (int) data[0];

    // Values below 0x80 are data bytes, and those from 0xF0 up are system messages, which carry no
    // channel.
    if (status < 0x80 || status > 0xef)
        return false;

    // A status of 0x93 gives type 0x90 and channel 3.
    message.type = status & 0xf0;
    message.channel = status & 0x0f;
    message.data1 = data[1] & 0x7f;
    message.data2 = numBytes == 3 ? data[2] & 0x7f : 0;
    return true;
}

bool parse (const juce::MidiMessageMetadata& event, ChannelMessage& message) noexcept
{
    return parse (event.data, event.numBytes, message);
}

// How much a delivery protects an event when the instrument's buffer runs short:
// what lets go of a sound first, then other channel messages, then the rest. The
// catch-up's values come last: they wait in the record, and the host's events are newer.
enum Priority
{
    releasing,
    channelMessage,
    longMessage,
    caughtUpValue,
    numPriorities
};

bool releases (const ChannelMessage& m) noexcept
{
    return m.isNoteOff() || (m.isController (64) && m.data2 < 64) || m.isController (120) || m.isController (121)
           || m.isController (123);
}

Priority priorityOf (const ChannelMessage& m) noexcept
{
    return releases (m) ? releasing : channelMessage;
}

Priority priorityOf (const juce::MidiMessageMetadata& event) noexcept
{
    ChannelMessage m;
    return parse (event, m) ? priorityOf (m) : longMessage;
}

// The priority of a host's event; notes in `plays` what it begins, which a release
// that came later would end.
Priority priorityOf (const juce::MidiMessageMetadata& event, HeldNotes::HostPlays& plays) noexcept
{
    ChannelMessage m;

    if (! parse (event, m))
        return longMessage;

    if (m.isNoteOn())
        plays.beginNote (m.channel, m.data1);

    if (m.isController (64))
    {
        plays.pedalMessages |= 1u << m.channel;

        if (m.data2 >= 64)
            plays.pedalPresses |= 1u << m.channel;
    }

    return priorityOf (m);
}

Priority catchUpPriorityOf (const juce::MidiMessageMetadata& event) noexcept
{
    ChannelMessage m;
    return parse (event, m) && releases (m) ? releasing : caughtUpValue;
}

// Visits the events of `midi` whose sample position lies in from .. to - 1, in order.
template <typename Visit>
void forEachEventIn (const juce::MidiBuffer& midi, int from, juce::int64 to, Visit&& visit) noexcept
{
    // The buffer is sorted by time, so the walk can stop at the first event past the range.
    for (auto it = midi.findNextSamplePosition (from); it != midi.cend(); ++it)
    {
        const auto event = *it;

        if (event.samplePosition >= to)
            break;

        visit (event);
    }
}

// The space an event takes in a MidiBuffer at most: its bytes behind a time and a size.
int bytesTaken (const juce::MidiMessageMetadata& event) noexcept
{
    // A three-byte note message takes 3 + 4 + 2 = 9 bytes.
    return event.numBytes + (int) (sizeof (juce::int32) + sizeof (juce::uint16));
}

bool isIgnoredWhileBypassed (int controller) noexcept
{
    // Kept values are replayed in controller-number order, without their history. A data entry (6)
    // would then go out before the parameter selection (100, 101) it depends on.
    switch (controller)
    {
        case 0:   // bank select
        case 6:   // data entry
        case 32:  // bank select LSB
        case 38:  // data entry LSB
        case 96:  // data increment
        case 97:  // data decrement
        case 98:  // NRPN LSB
        case 99:  // NRPN MSB
        case 100: // RPN LSB
        case 101: // RPN MSB
        case 122: // local control
        case 124: // omni off
        case 125: // omni on
        case 126: // mono on
        case 127: // poly on
            return true;
        default:
            return false;
    }
}

// A host's event that must not reach the instrument before a release still due on its
// channel: a note begun again or after all sound off, a pedal press while notes or the
// pedal are still to be released, and any pedal message in the delivery that lifts the
// pedal, as JUCE's VST3 hosting gives a plug-in that maps the pedal one value per call.
bool mustWaitForReleases (const HeldNotes::Channel& record, const ChannelMessage& m, bool pedalReleasedNow) noexcept
{
    if (m.isController (64))
        return pedalReleasedNow || (m.data2 >= 64 && (record.sustainRelease || ! record.pendingOff.isEmpty()));

    return m.isNoteOn() && (record.soundOff || record.pendingOff.contains (m.data1));
}

void addAtStart (juce::MidiBuffer& buffer, int status, int data1, int data2, int numBytes) noexcept
{
    const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    [[maybe_unused]] const auto added = appendMidiEvent (buffer, HeldNotes::catchUpCapacity, bytes, numBytes, 0);
    jassert (added);
}

struct Budget
{
    int bytes = 0;
    int events = 0;
};

// The controllers that a reset of all controllers (121) defines, with their values;
// it also defines every pressure and the pitch bend.
constexpr std::pair<int, std::uint8_t> resetControllers[] = { { 1, 0 }, { 11, 127 }, { 65, 0 }, { 66, 0 }, { 67, 0 } };

} // namespace

HeldNotes::HeldNotes()
{
    static_assert (maxCatchUpBytes <= catchUpCapacity);
    catchUp.ensureSize (catchUpCapacity);
    heldOver.ensureSize (heldOverCapacity);
    heldOverNext.ensureSize (heldOverCapacity);
}

bool HeldNotes::NoteCounts::isEmpty() const noexcept
{
    for (const auto c : counts)
        if (c != 0)
            return false;

    return true;
}

void HeldNotes::reset() noexcept
{
    for (auto& record : channelRecords)
        record = Channel();

    catchUpPending = false;
    heldOver.clear();
    heldOverNext.clear();
}

void HeldNotes::flushHeldOver() noexcept
{
    for (const auto event : heldOver)
        recordBypassed (event.data, event.numBytes);

    heldOver.clear();
}

void HeldNotes::recordBypassed (const juce::MidiBuffer& midi) noexcept
{
    flushHeldOver();

    for (const auto event : midi)
        recordBypassed (event.data, event.numBytes);
}

void HeldNotes::recordBypassed (const juce::uint8* data, int numBytes) noexcept
{
    ChannelMessage m;

    if (! parse (data, numBytes, m))
        return;

    auto& record = channelRecords[(size_t) m.channel];

    if (m.isNoteOff())
    {
        if (record.pendingOff.count (m.data1) < record.held.count (m.data1))
        {
            record.pendingOff.add (m.data1);
            catchUpPending = true;
        }
    }
    else if (m.type == 0xa0)
    {
        record.polyPressure[(size_t) m.data1] = (std::uint8_t) m.data2;
        catchUpPending = true;
    }
    else if (m.type == 0xb0)
    {
        const auto number = m.data1, value = m.data2;

        if (isIgnoredWhileBypassed (number))
            return;

        if (number == 64)
        {
            if (value < 64 && record.sustainDown)
            {
                record.sustainRelease = true;
                catchUpPending = true;
            }
        }
        else if (number == 120 || number == 123)
        {
            record.pendingOff = record.held;
            auto sounding = ! record.held.isEmpty();

            // All sound off also silences what the pedal keeps, which no note-off reaches.
            if (number == 120 && (sounding || record.sustainDown))
            {
                record.soundOff = true;
                sounding = true;
            }

            catchUpPending = catchUpPending || sounding;
        }
        else if (number == 121)
        {
            record.resetAllControllers (record.held);
            record.sustainRelease = record.sustainRelease || record.sustainDown;
            catchUpPending = true;
        }
        else
        {
            record.controllers[(size_t) number] = (std::uint8_t) value;
            catchUpPending = true;
        }
    }
    else if (m.type == 0xd0)
    {
        record.channelPressure = m.data1;
        catchUpPending = true;
    }
    else if (m.type == 0xe0)
    {
        record.pitchBend = m.data1 + 128 * m.data2;
        catchUpPending = true;
    }
}

void HeldNotes::deliver (const juce::MidiBuffer& hostMidi, int start, int length, juce::MidiBuffer& out, int capacity,
                         MissedMidi& overflow) noexcept
{
    out.clear();
    catchUp.clear();

    // A host may place events before the block's start: the first sub-block takes them.
    const auto from = start == 0 ? std::numeric_limits<int>::min() : start;
    const auto end = (juce::int64) start + length;

    // Most deliveries have nothing to give.
    if (! catchUpPending && heldOver.isEmpty())
        if (const auto next = hostMidi.findNextSamplePosition (from); next == hostMidi.cend() || (*next).samplePosition >= end)
            return;

    // The host's events of this delivery: those held over from the last one, then its own.
    auto forEachHostEvent = [&] (auto&& visit) {
        if (! heldOver.isEmpty())
            for (const auto event : heldOver)
                visit (event, 0);

        forEachEventIn (hostMidi, from, end, [&] (const juce::MidiMessageMetadata& event) {
            visit (event, juce::jmax (0, event.samplePosition - start));
        });
    };

    // Only a catch-up has releases that the host's events may have to wait for.
    const auto catchingUp = catchUpPending;
    std::array<Budget, numPriorities> toCome {};

    if (catchingUp)
        hostPlays = {};

    forEachHostEvent ([&] (const juce::MidiMessageMetadata& event, int) {
        auto& budget = toCome[catchingUp ? priorityOf (event, hostPlays) : priorityOf (event)];
        budget.bytes += bytesTaken (event);
        ++budget.events;
    });

    std::uint32_t pedalsReleased = 0;

    if (catchingUp)
    {
        // The catch-up takes only the room that the host's own events leave.
        auto leftAfter = [&] (Priority last) {
            Room room { maxHostedEvents, capacity };

            for (int p = 0; p <= last; ++p)
            {
                room.events -= toCome[(size_t) p].events;
                room.bytes -= toCome[(size_t) p].bytes;
            }

            return room;
        };

        auto pedalsDue = [this] {
            std::uint32_t due = 0;

            for (int c = 0; c < (int) channelRecords.size(); ++c)
                if (channelRecords[(size_t) c].sustainRelease)
                    due |= 1u << c;

            return due;
        };

        const auto dueBefore = pedalsDue();
        catchUpPending = ! addPending (leftAfter (channelMessage), leftAfter (longMessage), hostPlays);
        pedalsReleased = dueBefore & ~pedalsDue();

        for (const auto event : catchUp)
        {
            auto& budget = toCome[catchUpPriorityOf (event)];
            budget.bytes += bytesTaken (event);
            ++budget.events;
        }
    }

    auto given = 0;

    auto place = [&] (const juce::MidiMessageMetadata& event, Priority priority, int position) {
        const auto size = bytesTaken (event);
        toCome[priority].bytes -= size;
        --toCome[priority].events;

        // An event goes in only if it leaves room for every event that matters more.
        Budget kept;

        for (int p = 0; p < priority; ++p)
        {
            kept.bytes += toCome[(size_t) p].bytes;
            kept.events += toCome[(size_t) p].events;
        }

        const auto fits = out.data.size() + size + kept.bytes <= capacity && given + 1 + kept.events <= maxHostedEvents;

        if (fits && appendMidiEvent (out, capacity, event.data, event.numBytes, position))
        {
            ++given;
            return true;
        }

        if (priority != longMessage)
            overflow.record (event.data, event.numBytes);

        return false;
    };

    for (const auto event : catchUp)
        place (event, catchUpPriorityOf (event), 0);

    std::uint32_t holding = 0;

    forEachHostEvent ([&] (const juce::MidiMessageMetadata& event, int position) {
        ChannelMessage m;

        if (! parse (event, m))
        {
            place (event, longMessage, position);
            return;
        }

        const auto priority = priorityOf (m);
        const auto bit = 1u << m.channel;

        if (catchingUp
            && ((holding & bit) != 0
                || mustWaitForReleases (channelRecords[(size_t) m.channel], m, (pedalsReleased & bit) != 0)))
        {
            // The channel's order stays as the host gave it: what follows waits too.
            holding |= bit;
            toCome[priority].bytes -= bytesTaken (event);
            --toCome[priority].events;

            if (! appendMidiEvent (heldOverNext, heldOverCapacity, event.data, event.numBytes, 0))
                overflow.record (event.data, event.numBytes);

            return;
        }

        // Values that the reset gave way to are older than it.
        if (place (event, priority, position) && m.isController (121))
            overflow.forgetWhatAResetSupersedes (m.channel);
    });

    if (! heldOver.isEmpty() || ! heldOverNext.isEmpty())
    {
        heldOver.swapWith (heldOverNext);
        heldOverNext.clear();
    }

    track (out);
}

void HeldNotes::track (const juce::MidiBuffer& delivered) noexcept
{
    for (const auto event : delivered)
    {
        ChannelMessage m;

        if (! parse (event, m))
            continue;

        auto& record = channelRecords[(size_t) m.channel];

        if (m.isNoteOff())
        {
            record.held.remove (m.data1);

            // A release still due is due only for what is still held.
            if (record.pendingOff.count (m.data1) > record.held.count (m.data1))
                record.pendingOff.remove (m.data1);
        }
        else if (m.isNoteOn())
        {
            record.held.add (m.data1);

            // A pressure still due was the old voice's.
            record.polyPressure[(size_t) m.data1] = 255;
        }
        else if (m.isController (120) || m.isController (123))
        {
            record.held.clear();
            record.pendingOff.clear();
            record.soundOff = record.soundOff && m.isController (123);
        }
        else if (m.isController (64))
        {
            // The host's own pedal is newer than a release still due.
            record.sustainDown = m.data2 > 63;
            record.sustainRelease = false;
        }
        else if (m.isController (121))
        {
            record.forgetWhatAResetDefines();
        }
        else
        {
            record.forgetValueOf (m.type, m.data1);
        }
    }
}

bool HeldNotes::addPending (Room forReleases, Room forAll, const HostPlays& plays) noexcept
{
    // Every message is counted at its largest.
    auto roomIn = [] (Room room) { return juce::jmax (0, juce::jmin (room.events, room.bytes / catchUpEventBytes)); };

    auto add = [this] (int& room, int status, int data1, int data2, int numBytes) {
        if (room <= 0)
            return false;

        addAtStart (catchUp, status, data1, data2, numBytes);
        --room;
        return true;
    };

    const auto releaseRoom = roomIn (forReleases);
    auto releasesLeft = releaseRoom;

    // Which of a channel's releases to add now.
    struct Releases
    {
        bool everyNote = true; ///< else only those of the notes the host begins
        bool soundOff = true;
        bool pedal = true;
    };

    auto release = [&] (int c, const Releases& which) {
        auto& record = channelRecords[(size_t) c];

        for (int n = 0; n < 128; ++n)
        {
            if (! which.everyNote && ! plays.begins (c, n))
                continue;

            for (; record.pendingOff.contains (n); record.pendingOff.remove (n))
                if (! add (releasesLeft, 0x80 + c, n, 0, 3))
                    return false;
        }

        if (which.soundOff && record.soundOff)
        {
            if (! add (releasesLeft, 0xb0 + c, 120, 0, 3))
                return false;

            record.soundOff = false;
        }

        if (which.pedal && record.sustainRelease)
        {
            if (! add (releasesLeft, 0xb0 + c, 64, 0, 3))
                return false;

            record.sustainRelease = false;
        }

        return true;
    };

    const auto played = plays.noteChannels | plays.pedalMessages;

    // First what the host's own events must follow, so that they are heard at once.
    for (int c = 0; c < (int) channelRecords.size(); ++c)
    {
        const auto bit = 1u << c;

        if ((played & bit) == 0)
            continue;

        const Releases ahead { (plays.pedalPresses & bit) != 0, (plays.noteChannels & bit) != 0,
                               (plays.pedalMessages & bit) != 0 };

        if (! release (c, ahead))
            return false;
    }

    for (const auto first : { true, false })
        for (int c = 0; c < (int) channelRecords.size(); ++c)
            if ((((played >> c) & 1u) != 0) == first && ! release (c, {}))
                return false;

    const auto releasesGiven = releaseRoom - releasesLeft;
    const Room forValues { forAll.events - releasesGiven, forAll.bytes - releasesGiven * catchUpEventBytes };
    auto valuesLeft = juce::jmin (maxCaughtUpValues, roomIn (forValues));

    auto addValue = [&] (int status, int data1, int data2, int numBytes) {
        return add (valuesLeft, status, data1, data2, numBytes);
    };

    for (int c = 0; c < (int) channelRecords.size(); ++c)
        if (! channelRecords[(size_t) c].takeMessages (c, addValue))
            return false;

    return true;
}

void HeldNotes::Values::resetAllControllers (const NoteCounts& pressed) noexcept
{
    channelPressure = 0;
    pitchBend = 8192;

    for (const auto& [number, value] : resetControllers)
        controllers[(size_t) number] = value;

    for (int n = 0; n < 128; ++n)
        if (pressed.contains (n) || polyPressure[(size_t) n] != 255)
            polyPressure[(size_t) n] = 0;
}

void HeldNotes::Values::forgetWhatAResetDefines() noexcept
{
    channelPressure = -1;
    pitchBend = -1;

    for (const auto& [number, value] : resetControllers)
        controllers[(size_t) number] = 255;

    polyPressure.fill (255);
}

void HeldNotes::Values::forgetValueOf (int status, int data1) noexcept
{
    switch (status & 0xf0)
    {
        case 0xa0: polyPressure[(size_t) (data1 & 0x7f)] = 255; break;
        case 0xb0: controllers[(size_t) (data1 & 0x7f)] = 255; break;
        case 0xd0: channelPressure = -1; break;
        case 0xe0: pitchBend = -1; break;
        default: break;
    }
}

//==============================================================================
MissedMidi::MissedMidi() = default;

void MissedMidi::record (const juce::MidiBuffer& midi, int from, int to) noexcept
{
    forEachEventIn (midi, from, to, [this] (const juce::MidiMessageMetadata& event) {
        record (event.data, event.numBytes);
    });
}

void MissedMidi::record (const juce::uint8* data, int numBytes) noexcept
{
    ChannelMessage m;

    if (! parse (data, numBytes, m))
        return;

    auto& channel = channels[(size_t) m.channel];

    switch (m.type)
    {
        case 0x80:
        case 0x90:
            if (! m.isNoteOff())
                return;

            channel.released.add (m.data1);
            break;

        case 0xa0: channel.polyPressure[(size_t) m.data1] = (std::uint8_t) m.data2; break;

        case 0xb0:
            if (m.data1 == 64)
            {
                if (m.data2 >= 64)
                    return;

                channel.pedalUp = true;
            }
            else if (m.data1 == 120)
            {
                channel.allSoundOff = true;
            }
            else if (m.data1 == 123)
            {
                channel.allNotesOff = true;
            }
            else if (m.data1 == 121)
            {
                // What was kept before the reset is reset with it; the reset itself is
                // passed on first, so that values kept after it win.
                channel.resetAll = true;
                channel.resetAllControllers ({});
            }
            else
            {
                channel.controllers[(size_t) m.data1] = (std::uint8_t) m.data2;
            }
            break;

        case 0xd0: channel.channelPressure = m.data1; break;
        case 0xe0: channel.pitchBend = m.data1 + 128 * m.data2; break;
        default: return;
    }

    empty = false;
}

void MissedMidi::forgetWhatAResetSupersedes (int channel) noexcept
{
    auto& record = channels[(size_t) channel];
    record.forgetWhatAResetDefines();
    record.resetAll = false;
}

void MissedMidi::passTo (HeldNotes& notes) noexcept
{
    if (empty)
        return;

    notes.flushHeldOver();

    for (int c = 0; c < (int) channels.size(); ++c)
    {
        auto& channel = channels[(size_t) c];

        auto send = [&notes] (int status, int data1, int data2, int numBytes = 3) {
            const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
            notes.recordBypassed (bytes, numBytes);
        };

        for (int n = 0; n < 128; ++n)
            for (int k = channel.released.count (n); k > 0; --k)
                send (0x80 + c, n, 0);

        if (channel.allNotesOff)
            send (0xb0 + c, 123, 0);

        if (channel.allSoundOff)
            send (0xb0 + c, 120, 0);

        if (channel.resetAll)
            send (0xb0 + c, 121, 0);

        if (channel.pedalUp)
            send (0xb0 + c, 64, 0);

        channel.takeMessages (c, [&send] (int status, int data1, int data2, int numBytes) {
            send (status, data1, data2, numBytes);
            return true;
        });
    }

    clear();
}

void MissedMidi::clear() noexcept
{
    if (empty)
        return;

    for (auto& channel : channels)
        channel = Channel();

    empty = true;
}

} // namespace torvane::hosting
