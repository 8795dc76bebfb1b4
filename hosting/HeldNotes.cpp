#include "hosting/HeldNotes.h"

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

bool parse (const juce::MidiMessageMetadata& event, ChannelMessage& message) noexcept
{
    if (event.numBytes != 2 && event.numBytes != 3)
        return false;

    const auto status = (int) event.data[0];

    if (status < 0x80 || status > 0xef)
        return false;

    message.type = status & 0xf0;
    message.channel = status & 0x0f;
    message.data1 = event.data[1] & 0x7f;
    message.data2 = event.numBytes == 3 ? event.data[2] & 0x7f : 0;
    return true;
}

bool isIgnoredWhileBypassed (int controller) noexcept
{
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

void addAtStart (juce::MidiBuffer& buffer, int status, int data1, int data2) noexcept
{
    const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    buffer.addEvent (bytes, 3, 0);
}

void addAtStart (juce::MidiBuffer& buffer, int status, int data1) noexcept
{
    const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1 };
    buffer.addEvent (bytes, 2, 0);
}

} // namespace

HeldNotes::HeldNotes() { catchUp.ensureSize (65536); }

void HeldNotes::reset() noexcept
{
    for (auto& record : channelRecords)
        record = Channel();

    catchUpPending = false;
}

void HeldNotes::recordBypassed (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        ChannelMessage m;

        if (! parse (event, m))
            continue;

        auto& record = channelRecords[(size_t) m.channel];

        if (m.isNoteOff())
        {
            if (record.held.contains (m.data1))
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
                continue;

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
                record.pendingOff.unite (record.held);
                catchUpPending = catchUpPending || ! record.held.isEmpty();
            }
            else if (number == 121)
            {
                record.channelPressure = 0;
                record.pitchBend = 8192;
                record.controllers[1] = 0;
                record.controllers[11] = 127;
                record.controllers[65] = 0;
                record.controllers[66] = 0;
                record.controllers[67] = 0;
                record.sustainRelease = record.sustainRelease || record.sustainDown;

                for (int n = 0; n < 128; ++n)
                    if (record.held.contains (n) || record.polyPressure[(size_t) n] != 255)
                        record.polyPressure[(size_t) n] = 0;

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
}

const juce::MidiBuffer& HeldNotes::prepareBlock (const juce::MidiBuffer& hostMidi) noexcept
{
    const juce::MidiBuffer* source = &hostMidi;

    if (catchUpPending)
    {
        catchUp.clear();

        for (int c = 0; c < 16; ++c)
            addPending (c);

        for (const auto event : hostMidi)
            if (event.samplePosition >= 0)
                catchUp.addEvent (event.data, event.numBytes, event.samplePosition);

        catchUpPending = false;
        source = &catchUp;
    }

    for (const auto event : *source)
    {
        ChannelMessage m;

        if (! parse (event, m))
            continue;

        auto& record = channelRecords[(size_t) m.channel];

        if (m.isNoteOff())
            record.held.remove (m.data1);
        else if (m.isNoteOn())
            record.held.add (m.data1);
        else if (m.isController (120) || m.isController (123))
            record.held.clear();
        else if (m.isController (64))
            record.sustainDown = m.data2 > 63;
        else if (m.isController (121))
            record.sustainDown = false;
    }

    return *source;
}

void HeldNotes::addPending (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, (int) channelRecords.size()))
        return;

    auto& record = channelRecords[(size_t) channel];

    for (int n = 0; n < 128; ++n)
        if (record.pendingOff.contains (n))
            addAtStart (catchUp, 0x80 + channel, n, 0);

    if (record.sustainRelease)
        addAtStart (catchUp, 0xb0 + channel, 64, 0);

    for (int k = 0; k < 128; ++k)
        if (record.controllers[(size_t) k] != 255)
            addAtStart (catchUp, 0xb0 + channel, k, record.controllers[(size_t) k]);

    for (int n = 0; n < 128; ++n)
        if (record.polyPressure[(size_t) n] != 255)
            addAtStart (catchUp, 0xa0 + channel, n, record.polyPressure[(size_t) n]);

    if (record.channelPressure != -1)
        addAtStart (catchUp, 0xd0 + channel, record.channelPressure);

    if (record.pitchBend != -1)
        addAtStart (catchUp, 0xe0 + channel, record.pitchBend & 0x7f, (record.pitchBend >> 7) & 0x7f);

    record.pendingOff.clear();
    record.sustainRelease = false;
    record.controllers.fill (255);
    record.polyPressure.fill (255);
    record.channelPressure = -1;
    record.pitchBend = -1;
}

} // namespace torvane::hosting
