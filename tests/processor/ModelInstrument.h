#pragma once

#include "FakeInstrument.h"
#include "tests/support/QuietProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace veltra::test
{

/** What an instrument holds on each MIDI channel after the MIDI it heard, reduced
    to what a catch-up has to set right: voices held and voices the pedal keeps
    sounding, the pedal, controllers, pressures and pitch bend.

    Voices stack (every note-on starts one more, up to maxStacked) or there is one
    per note (a note-on of a sounding note starts it again). A note-off ends one
    voice of its note, or leaves it to the pedal; the pedal up ends what it kept.
    All sound off ends every voice, all notes off releases every held one. A reset of all controllers lifts the pedal, sets the
    modulation wheel, expression, portamento, sostenuto, soft pedal, channel
    pressure, pitch bend and every note's pressure to their defaults. A note's
    pressure belongs to it while it is held: a new note-on starts it at 0, and a
    pressure for a note that is not held is ignored.
*/
struct InstrumentModel
{
    enum class Voices
    {
        stack,
        onePerNote
    };

    /** The voices of one note counted at most, as HeldNotes counts them. */
    static constexpr int maxStacked = 4;

    static constexpr int none = -1;

    struct Channel
    {
        std::array<int, 128> held {};
        std::array<int, 128> sustained {};
        std::array<int, 128> pressure {};
        bool pedal = false;
        std::array<int, 128> controllers;
        int channelPressure = none;
        int pitchBend = none;

        Channel() { controllers.fill (none); }
    };

    explicit InstrumentModel (Voices kind) : voices (kind) {}

    void hear (const juce::uint8* data, int numBytes) noexcept
    {
        if (numBytes < 2 || numBytes > 3 || data[0] < 0x80 || data[0] >= 0xf0)
            return;

        auto& channel = channels[(size_t) (data[0] & 0x0f)];
        const auto type = data[0] & 0xf0;
        const int a = data[1] & 0x7f;
        const int b = numBytes == 3 ? data[2] & 0x7f : 0;
        const auto note = (size_t) a;

        if (type == 0x90 && b > 0)
        {
            if (voices == Voices::stack)
            {
                channel.held[note] = juce::jmin (channel.held[note] + 1, maxStacked);
            }
            else
            {
                channel.held[note] = 1;
                channel.sustained[note] = 0;
            }

            channel.pressure[note] = 0;
        }
        else if (type == 0x80 || type == 0x90)
        {
            if (channel.held[note] > 0)
            {
                --channel.held[note];

                if (channel.pedal)
                    channel.sustained[note] = voices == Voices::stack ? channel.sustained[note] + 1 : 1;
            }
        }
        else if (type == 0xa0)
        {
            if (channel.held[note] > 0)
                channel.pressure[note] = b;
        }
        else if (type == 0xb0)
        {
            controller (channel, a, b);
        }
        else if (type == 0xd0)
        {
            channel.channelPressure = a;
        }
        else if (type == 0xe0)
        {
            channel.pitchBend = a + 128 * b;
        }
    }

    Voices voices;
    std::array<Channel, 16> channels;

private:
    void controller (Channel& channel, int number, int value) noexcept
    {
        switch (number)
        {
            case 64:
                channel.pedal = value >= 64;

                if (! channel.pedal)
                    channel.sustained.fill (0);

                break;

            case 120:
                channel.held.fill (0);
                channel.sustained.fill (0);
                break;

            case 123:
                for (size_t n = 0; n < 128; ++n)
                {
                    if (channel.held[n] > 0 && channel.pedal)
                        channel.sustained[n] = voices == Voices::stack ? channel.sustained[n] + channel.held[n] : 1;

                    channel.held[n] = 0;
                }

                break;

            case 121:
                channel.pedal = false;
                channel.sustained.fill (0);
                channel.controllers[1] = 0;
                channel.controllers[11] = 127;
                channel.controllers[65] = channel.controllers[66] = channel.controllers[67] = 0;
                channel.channelPressure = 0;
                channel.pitchBend = 8192;
                channel.pressure.fill (0);
                break;

            default: channel.controllers[(size_t) number] = value; break;
        }
    }
};

/** A hosted instrument that runs an InstrumentModel on what it is given. Like a
    VST3 plug-in hosted by JUCE it hears at most maxEvents events per call and
    loses the rest; the calls given more are counted in the watch that the test
    keeps, which outlives the instance. It never allocates while processing. */
class ModelInstrument : public QuietProcessor<juce::AudioPluginInstance>
{
public:
    static constexpr int maxEvents = 2048;

    struct Watch
    {
        int callsOverTheLimit = 0;
        int mostEventsInACall = 0;
    };

    ModelInstrument (InstrumentModel::Voices voices, Watch& watchToUse) :
        QuietProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)), model (voices),
        watch (watchToUse)
    {
    }

    const juce::String getName() const override { return "Model Instrument"; }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        describeTestInstrument (d, getName(), "/tmp/Model.vst3", 0, 2);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        auto given = 0;

        for (const auto event : midi)
            if (++given <= maxEvents)
                model.hear (event.data, event.numBytes);

        watch.mostEventsInACall = juce::jmax (watch.mostEventsInACall, given);
        watch.callsOverTheLimit += given > maxEvents ? 1 : 0;
        buffer.clear();
    }

    using QuietProcessor::processBlock;

    InstrumentModel model;

private:
    Watch& watch;
};

} // namespace veltra::test
