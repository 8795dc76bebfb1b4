#include "tests/support/AllocationCounter.h"
#include "hosting/HeldNotes.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace torvane::hosting::test
{

using veltra::test::AllocationCounter;
namespace
{

/** One MIDI event: its sample position and its bytes. */
struct Event
{
    int position;
    // Kept as int so that variables can stand in brace lists without a narrowing cast, and so that
    // failures print numbers instead of characters.
    std::vector<int> bytes;

    bool operator== (const Event& other) const { return position == other.position && bytes == other.bytes; }
};

// Found by googletest through the namespace of Event. Position 5 with bytes 0x90 and 60 prints as
// "@5 90 3C": the position is decimal, the bytes are hexadecimal.
void PrintTo (const Event& e, std::ostream* os)
{
    *os << "@" << e.position;

    for (auto b : e.bytes)
        *os << " " << std::hex << std::uppercase << b << std::dec;
}

using Events = std::vector<Event>;

juce::MidiBuffer toBuffer (const Events& events)
{
    juce::MidiBuffer buffer;

    for (const auto& e : events)
    {
        std::vector<juce::uint8> raw (e.bytes.begin(), e.bytes.end());
        // addEvent copies the bytes, so the temporary may go. The buffer sorts by position and
        // keeps the order of insertion among equal positions.
        buffer.addEvent (raw.data(), (int) raw.size(), e.position);
    }

    return buffer;
}

Events toEvents (const juce::MidiBuffer& buffer)
{
    Events events;

    for (const auto m : buffer)
        events.push_back ({ m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });

    return events;
}

constexpr int c4 = 60, e4 = 64, g4 = 67;

/** The instrument's side of the processor: blocks that reach it and bypassed blocks. */
struct Road
{
    // In bytes. The largest delivery here is 6144 events of at most 9 bytes, 55296 in all, so only
    // the test that passes its own capacity runs short.
    static constexpr int capacity = 131072;

    HeldNotes notes;
    MissedMidi overflow;
    juce::MidiBuffer delivered;

    // Reserves the storage up front, so that the allocation test measures HeldNotes and not a
    // growing buffer.
    Road() { delivered.ensureSize (capacity); }

    /** One block delivered whole, as a single sub-block. */
    Events play (const Events& host = {}) { return toEvents (deliver (toBuffer (host))); }

    /** What did not fit into the last delivery is handed back first, as the processor does. */
    const juce::MidiBuffer& deliver (const juce::MidiBuffer& host, int start = 0, int length = 1 << 20)
    {
        overflow.passTo (notes);
        delivered.clear();
        notes.deliver (host, start, length, delivered, capacity, overflow);
        return delivered;
    }

    void bypass (const Events& host) { notes.recordBypassed (toBuffer (host)); }

    /** The same events as though the road had missed them (a busy lock). */
    void miss (const Events& host)
    {
        MissedMidi record;
        record.record (toBuffer (host), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        record.passTo (notes);
    }
};

/** What an instrument makes of the MIDI it is given: voices started and not yet
    ended, pedals, and the last value of every controller, pressure and bend (a
    reset of all controllers sets those it defines; a note's pressure 0 is none).
    With a limit it hears only the first `limit` events of each call, as a VST3
    plug-in hosted by JUCE does. Its voices stack, or with onePerNote a note-on
    starts the note's one voice again. */
struct Instrument
{
    explicit Instrument (int maxEvents = std::numeric_limits<int>::max(), bool onePerNoteOnly = false)
        : limit (maxEvents), onePerNote (onePerNoteOnly)
    {
    }

    void hear (const juce::MidiBuffer& midi)
    {
        auto n = 0;

        for (const auto m : midi)
        {
            if (++n > limit)
                break;

            const auto message = m.getMessage();
            const auto c = (size_t) message.getChannel() - 1;

            if (message.isNoteOn())
            {
                // A new voice starts without the old one's pressure.
                auto& v = voices[c][(size_t) message.getNoteNumber()];
                v = onePerNote ? 1 : v + 1;
                values.erase ({ 0xa0 + (int) c, message.getNoteNumber() });
            }
            else if (message.isNoteOff())
                voices[c][(size_t) message.getNoteNumber()] = juce::jmax (0, voices[c][(size_t) message.getNoteNumber()] - 1);
            else if (message.isAllNotesOff() || message.isAllSoundOff())
                voices[c].fill (0);
            else if (message.isSustainPedalOn() || message.isSustainPedalOff())
                pedals[c] = message.isSustainPedalOn();
            else if (message.isResetAllControllers())
                resetAllControllers ((int) c);
            else if (message.isAftertouch() && m.data[2] == 0)
                values.erase ({ m.data[0], m.data[1] });
            else if (message.isController() || message.isAftertouch())
                values[{ m.data[0], m.data[1] }] = m.data[2];
            else if (message.isChannelPressure() || message.isPitchWheel())
                values[{ m.data[0], -1 }] = m.data[1] + (m.numBytes == 3 ? 128 * m.data[2] : 0);
        }
    }

    int voicesSounding() const
    {
        auto total = 0;

        for (const auto& channel : voices)
            for (auto v : channel)
                total += v;

        return total;
    }

    void resetAllControllers (int c)
    {
        for (const auto& [number, value] : { std::pair { 1, 0 }, { 11, 127 }, { 65, 0 }, { 66, 0 }, { 67, 0 } })
            values[{ 0xb0 + c, number }] = value;

        values[{ 0xd0 + c, -1 }] = 0;
        values[{ 0xe0 + c, -1 }] = 8192;
        pedals[(size_t) c] = false;

        for (int n = 0; n < 128; ++n)
            values.erase ({ 0xa0 + c, n });
    }

    int limit;
    bool onePerNote;
    std::array<std::array<int, 128>, 16> voices {};
    std::array<bool, 16> pedals {};
    std::map<std::pair<int, int>, int> values; ///< (status, first data byte or -1) -> value
};

/** One three-byte channel message at a position. */
Event message (int position, int status, int data1, int data2) { return { position, { status, data1, data2 } }; }

Events withEvents (Events events, const Events& more)
{
    events.insert (events.end(), more.begin(), more.end());
    return events;
}

/** Values on every channel, each of which a catch-up restores: 30 controllers and
    128 pressures, 2528 in all. */
Events valuesOnEveryChannel()
{
    Events values;

    for (int c = 0; c < 16; ++c)
    {
        for (int k = 1; k <= 31; ++k)
            if (k != 6)
                values.push_back (message (1, 0xb0 + c, k, 10 + c));

        for (int n = 0; n < 128; ++n)
            values.push_back (message (2, 0xa0 + c, n, 5));
    }

    return values;
}

/** One block per channel: the pedal down and every note started. */
std::vector<Events> everyNoteHeldWithThePedal()
{
    std::vector<Events> blocks;

    for (int c = 0; c < 16; ++c)
    {
        Events block { message (0, 0xb0 + c, 64, 127) };

        for (int n = 0; n < 128; ++n)
            block.push_back (message (0, 0x90 + c, n, 100));

        blocks.push_back (block);
    }

    return blocks;
}

/** All notes off and the pedal up on every channel. */
Events everyChannelLetGo()
{
    Events events;

    for (int c = 0; c < 16; ++c)
    {
        events.push_back (message (3, 0xb0 + c, 123, 0));
        events.push_back (message (3, 0xb0 + c, 64, 0));
    }

    return events;
}

/** Delivers each block of `before` whole, then bypasses `bypassed`: `everything`
    hears all of it and the host's first block after the bypass, `heard` what the
    road delivered. */
void playThenBypass (Road& road, Instrument& heard, Instrument& everything, const std::vector<Events>& before,
                     const Events& bypassed, const Events& hostAfter)
{
    for (const auto& block : before)
    {
        heard.hear (road.deliver (toBuffer (block)));
        everything.hear (toBuffer (block));
    }

    ASSERT_EQ (heard.voices, everything.voices);
    road.bypass (bypassed);
    everything.hear (toBuffer (bypassed));
    everything.hear (toBuffer (hostAfter));
}

TEST (HeldNotes, ANoteReleasedDuringBypassIsReleasedFirstThing)
{
    Road road;
    road.play ({ { 0, { 0x90, c4, 100 } }, { 3, { 0x92, e4, 90 } } });

    // Velocity 0 on channel 3 counts as a note-off too.
    road.bypass ({ { 10, { 0x80, c4, 64 } }, { 12, { 0x92, e4, 0 } } });
    ASSERT_TRUE (road.notes.catchUpPending);

    // An event before the block's start is heard at its start, after the catch-up.
    const Events expected { { 0, { 0x80, c4, 0 } },
                            { 0, { 0x82, e4, 0 } },
                            { 0, { 0x90, c4, 1 } },
                            { 0, { 0x90, g4, 80 } },
                            { 5, { 0x80, g4, 0 } } };
    EXPECT_EQ (road.play ({ { -2, { 0x90, c4, 1 } }, { 0, { 0x90, g4, 80 } }, { 5, { 0x80, g4, 0 } } }), expected);
    EXPECT_FALSE (road.notes.catchUpPending);

    // Delivered once: the next block is the host's own again.
    EXPECT_EQ (road.play ({ { 1, { 0x90, g4, 80 } } }), (Events { { 1, { 0x90, g4, 80 } } }));
}

TEST (HeldNotes, WithoutACatchUpTheHostEventsArePassedThrough)
{
    Road road;
    const Events host { { 0, { 0x90, c4, 100 } }, { 3, { 0xf0, 0x7e, 0x01, 0xf7 } }, { 7, { 0x80, c4, 0 } } };
    EXPECT_EQ (road.play (host), host);
}

TEST (HeldNotes, ANoteStartedAndEndedDuringBypassIsNeverHeard)
{
    Road road;
    // The first note is over before delivery resumes. The second is still down, but it is not
    // started late either.
    road.bypass ({ { 0, { 0x90, c4, 100 } }, { 8, { 0x80, c4, 0 } }, { 9, { 0x90, e4, 100 } } });

    EXPECT_FALSE (road.notes.catchUpPending);
    EXPECT_EQ (road.play(), Events {});
}

TEST (HeldNotes, ThePedalLiftedDuringBypassIsLiftedEvenIfPressedAgain)
{
    Road road;
    road.play ({ { 0, { 0xb0, 64, 127 } } });
    // Only the lift is sent, as the instrument still has the pedal down from the first block. The
    // second press is left out.
    road.bypass ({ { 0, { 0xb0, 64, 0 } }, { 4, { 0xb0, 64, 127 } } });

    EXPECT_EQ (road.play(), (Events { { 0, { 0xb0, 64, 0 } } }));

    // The instrument's pedal is up now: lifting it again during bypass sends nothing.
    road.bypass ({ { 0, { 0xb0, 64, 0 } } });
    EXPECT_FALSE (road.notes.catchUpPending);
}

TEST (HeldNotes, ControllersSendTheirLastValueAndSkipTheIgnoredOnes)
{
    Road road;
    Events bypassed { { 0, { 0xb0, 7, 10 } }, { 1, { 0xb0, 7, 20 } } };

    // All carry the value 1, so one that was not ignored would show up as an extra event below.
    // 120, 121 and 123 are missing because they act on notes and controllers, as tested further
    // down.
    for (int ignored : { 0, 6, 32, 38, 96, 97, 98, 99, 100, 101, 122, 124, 125, 126, 127 })
        bypassed.push_back ({ 2, { 0xb0, ignored, 1 } });

    bypassed.push_back ({ 3, { 0xc0, 5 } });          // program change
    bypassed.push_back ({ 3, { 0xf0, 0x7e, 0xf7 } }); // system exclusive
    bypassed.push_back ({ 3, { 0xf8 } });             // clock
    bypassed.push_back ({ 4, { 0xb3, 10, 0x40 } });
    // 0xb0 with its top bit removed is 0x30, which replaces the earlier 10 and 20 as the last
    // value of controller 7.
    bypassed.push_back ({ 5, { 0xb0, 7, 0xb0 } });   // data byte masked to 7 bits
    road.bypass (bypassed);

    EXPECT_EQ (road.play(), (Events { { 0, { 0xb0, 7, 0x30 } }, { 0, { 0xb3, 10, 0x40 } } }));
}

TEST (HeldNotes, IgnoredMessagesAloneTriggerNoCatchUp)
{
    Road road;
    // The pedal was up and the note not held when bypass began, so the lift and the release tell
    // the instrument nothing new.
    road.bypass ({ { 0, { 0xb0, 0, 1 } }, { 0, { 0xc0, 5 } }, { 0, { 0xb0, 64, 127 } }, { 0, { 0xb0, 64, 0 } },
                   { 0, { 0xf0, 0x7e, 0xf7 } }, { 0, { 0x80, c4, 0 } } });

    EXPECT_FALSE (road.notes.catchUpPending);
}

TEST (HeldNotes, PressureAndPitchBendSendTheirLastValue)
{
    Road road;
    // The last value is kept per key for key pressure, so the second key does not replace the
    // first. Pitch bend keeps its two data bytes as a pair.
    road.bypass ({ { 0, { 0xa1, c4, 0x10 } }, { 1, { 0xa1, c4, 0x20 } }, { 1, { 0xa1, e4, 0x05 } },
                   { 2, { 0xd1, 0x30 } }, { 3, { 0xe1, 0x05, 0x40 } }, { 4, { 0xe1, 0x7f, 0x7f } } });

    EXPECT_EQ (road.play(), (Events { { 0, { 0xa1, c4, 0x20 } },
                                      { 0, { 0xa1, e4, 0x05 } },
                                      { 0, { 0xd1, 0x30 } },
                                      { 0, { 0xe1, 0x7f, 0x7f } } }));
}

TEST (HeldNotes, AllNotesOffReleasesEveryHeldNoteInNoteOrder)
{
    for (const int controller : { 123, 120 })
    {
        Road road;
        road.play ({ { 0, { 0x90, g4, 100 } }, { 0, { 0x90, c4, 100 } }, { 0, { 0x90, e4, 100 } } });
        road.bypass ({ { 0, { 0xb0, controller, 0 } } });

        // All sound off is passed on itself too, behind the note-offs.
        Events expected { { 0, { 0x80, c4, 0 } }, { 0, { 0x80, e4, 0 } }, { 0, { 0x80, g4, 0 } } };

        if (controller == 120)
            expected.push_back ({ 0, { 0xb0, 120, 0 } });

        EXPECT_EQ (road.play(), expected) << "controller " << controller;
    }
}

TEST (HeldNotes, AllNotesOffWithNothingHeldTriggersNoCatchUp)
{
    Road road;
    // Messages that are delivered update the held state too, not only bypassed ones.
    road.play ({ { 0, { 0x90, c4, 100 } }, { 1, { 0xb0, 123, 0 } } }); // the instrument let go of everything
    road.bypass ({ { 0, { 0xb0, 123, 0 } }, { 0, { 0xb0, 120, 0 } } });

    EXPECT_FALSE (road.notes.catchUpPending);
}

TEST (HeldNotes, ResetAllControllersResetsWhatTheInstrumentHolds)
{
    Road road;
    road.play ({ { 0, { 0x90, c4, 100 } }, { 0, { 0xb0, 64, 127 } } });
    road.bypass ({ { 0, { 0xa0, 80, 0x20 } }, { 0, { 0xb0, 2, 5 } }, { 0, { 0xe0, 0, 0 } }, { 1, { 0xb0, 121, 0 } } });

    // The pedal is lifted first, then controllers follow by number, key pressures, channel
    // pressure and bend. Controller 2 is not among those reset, so its bypassed 5 survives. Key
    // pressure is zeroed for the held note and for key 80, which had a value waiting. Bend bytes 0
    // and 64 mean 64 * 128 = 8192, the centre. The held note itself is not released.
    EXPECT_EQ (road.play(), (Events { { 0, { 0xb0, 64, 0 } },
                                      { 0, { 0xb0, 1, 0 } },
                                      { 0, { 0xb0, 2, 5 } },
                                      { 0, { 0xb0, 11, 127 } },
                                      { 0, { 0xb0, 65, 0 } },
                                      { 0, { 0xb0, 66, 0 } },
                                      { 0, { 0xb0, 67, 0 } },
                                      { 0, { 0xa0, c4, 0 } },
                                      { 0, { 0xa0, 80, 0 } },
                                      { 0, { 0xd0, 0 } },
                                      { 0, { 0xe0, 0, 64 } } }));
}

TEST (HeldNotes, ResetAllControllersWithThePedalUpSendsNoPedal)
{
    Road road;
    road.bypass ({ { 0, { 0xb5, 121, 0 } } });

    const auto sent = road.play();
    // Must be fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.front(), (Event { 0, { 0xb5, 1, 0 } }));
}

TEST (HeldNotes, ResetDiscardsADueCatchUpAndWhatWasHeld)
{
    Road road;
    road.play ({ { 0, { 0x90, c4, 100 } }, { 0, { 0xb0, 64, 127 } } });
    // Makes two things due, a note release and a controller value, and the reset has to drop both.
    road.bypass ({ { 0, { 0x80, c4, 0 } }, { 0, { 0xb0, 7, 3 } } });
    ASSERT_TRUE (road.notes.catchUpPending);

    road.notes.reset();

    EXPECT_FALSE (road.notes.catchUpPending);
    EXPECT_EQ (road.play(), Events {});

    // The new instrument holds nothing: releasing the old note or pedal is not news to it.
    road.bypass ({ { 0, { 0x80, c4, 0 } }, { 0, { 0xb0, 64, 0 } } });
    EXPECT_FALSE (road.notes.catchUpPending);
}

TEST (HeldNotes, AShortBufferLeavesOutLongMessagesFirstAndCatchesUpTheRestLater)
{
    // Sizes in the buffer: 9 bytes for a three-byte message, 16 for this system exclusive.
    const Events host { { 0, { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 0xf7 } },
                        { 1, { 0xb0, 7, 10 } },
                        { 2, { 0x80, c4, 0 } },
                        { 3, { 0xe0, 0, 32 } },
                        { 4, { 0x80, e4, 0 } } };

    struct Case
    {
        int capacity;
        Events delivered;
        Events nextBlock; ///< what is caught up from the overflow
    };

    // All five events need 16 + 4 * 9 = 52 bytes, so 60 takes everything and 40 drops only the
    // system exclusive, which is not caught up later. At 30 three short messages fit: the bend is
    // left out although the second note-off comes after it. At 12 a single one fits, and the first
    // note-off wins over the earlier controller.
    const Case cases[] = {
        { 60, { host[0], host[1], host[2], host[3], host[4] }, {} },
        { 40, { host[1], host[2], host[3], host[4] }, {} },
        { 30, { host[1], host[2], host[4] }, { { 0, { 0xe0, 0, 32 } } } },
        { 12, { host[2] }, { { 0, { 0x80, e4, 0 } }, { 0, { 0xb0, 7, 10 } }, { 0, { 0xe0, 0, 32 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.capacity);
        Road road;
        road.play ({ { 0, { 0x90, c4, 100 } }, { 0, { 0x90, e4, 100 } } });

        road.delivered.clear();
        // Called directly to pass this case's capacity. The buffer has far more storage reserved,
        // so the limit comes from the argument alone.
        road.notes.deliver (toBuffer (host), 0, 64, road.delivered, c.capacity, road.overflow);
        EXPECT_EQ (toEvents (road.delivered), c.delivered);
        EXPECT_LE (road.delivered.data.size(), c.capacity);

        road.overflow.passTo (road.notes);
        EXPECT_EQ (road.play(), c.nextBlock);
    }
}

TEST (HeldNotes, MissedMidiCatchesUpWhatABypassOfTheSameEventsWould)
{
    const Events cases[] = {
        // Released, pressed again, released although never held.
        { { 0, { 0x80, c4, 0 } }, { 1, { 0x90, c4, 100 } }, { 2, { 0x90, g4, 0 } }, { 3, { 0xb0, 64, 127 } } },
        // Values before a reset of all controllers are reset with it; those after it stay.
        { { 0, { 0xb0, 1, 100 } }, { 0, { 0xb0, 7, 90 } }, { 0, { 0xa0, e4, 20 } }, { 0, { 0xa0, 70, 21 } },
          { 0, { 0xe0, 3, 3 } }, { 1, { 0xb0, 121, 0 } }, { 2, { 0xb0, 11, 5 } }, { 2, { 0xa0, 71, 22 } },
          { 2, { 0xd0, 40 } } },
        // All notes off, the pedal up and down, ignored and system messages, other channels.
        { { 0, { 0xb0, 123, 0 } }, { 0, { 0xb0, 64, 0 } }, { 1, { 0xb0, 64, 127 } }, { 1, { 0xb0, 0, 3 } },
          { 1, { 0xc0, 4 } }, { 2, { 0xf0, 1, 0xf7 } }, { 3, { 0xbf, 120, 0 } }, { 3, { 0xe9, 0x7f, 0x7f } } },
    };

    for (const auto& events : cases)
    {
        SCOPED_TRACE (testing::PrintToString (events));
        // The note on channel 16 gives controller 120 in the last case something to release.
        const Events before { { 0, { 0x90, c4, 100 } }, { 0, { 0x90, e4, 100 } }, { 0, { 0xb0, 64, 127 } },
                              { 0, { 0x9f, g4, 100 } } };

        // Both get the same history. One then bypasses the events, the other receives them through
        // a MissedMidi record, and their catch-ups must agree.
        Road bypassed, missed;
        bypassed.play (before);
        missed.play (before);

        bypassed.bypass (events);

        MissedMidi record;
        // The widest limits an int allows, so no event is left out because of its position.
        record.record (toBuffer (events), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        EXPECT_FALSE (record.isEmpty());
        record.passTo (missed.notes);
        EXPECT_TRUE (record.isEmpty());

        const auto expected = bypassed.play();
        // Two empty results would agree without proving anything.
        ASSERT_FALSE (expected.empty());
        EXPECT_EQ (missed.play(), expected);
    }
}

TEST (HeldNotes, NoDeliveryExceedsWhatTheHostingPassesOnAndReleasesComeFirst)
{
    // JUCE's VST3 hosting hands a plug-in this many events per call and drops the rest.
    constexpr int hostedLimit = 2048;

    const auto everyValue = valuesOnEveryChannel();

    Events manyPressures;

    for (int i = 0; i < 2099; ++i)
        manyPressures.push_back (message (i * 31 / 2099, 0xa0, i % 128, i / 128));

    const auto everyNoteHeld = everyNoteHeldWithThePedal();
    const auto everyChannelReleased = everyChannelLetGo();

    struct Case
    {
        const char* name;
        std::vector<Events> before; ///< blocks delivered whole before the bypass
        Events bypassed;
        Events host;                ///< the first block after it
        int blocksToRelease;
    };

    const Case cases[] = {
        { "a catch-up past the limit, releasing the last channel's note",
          { { message (0, 0x9f, c4, 100) } },
          withEvents (everyValue, { message (5, 0x8f, c4, 0) }),
          {},
          1 },
        { "host events past the limit, ending with a note-off",
          { { message (0, 0x90, c4, 100) } },
          {},
          withEvents (manyPressures, { message (31, 0x80, c4, 0) }),
          1 },
        { "more releases than the limit",
          everyNoteHeld,
          everyChannelReleased,
          {},
          2 },
        { "a catch-up and host events together past the limit, both releasing",
          { { message (0, 0x90, c4, 100), message (0, 0x91, e4, 100) } },
          withEvents (everyValue, { message (5, 0x80, c4, 0) }),
          withEvents ({ message (0, 0xa2, 1, 1), message (1, 0xa2, 2, 2) }, { message (31, 0x81, e4, 0) }),
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Road road;
        Instrument heard (hostedLimit), everything;
        playThenBypass (road, heard, everything, c.before, c.bypassed, c.host);

        // The values of the catch-up are paced over more deliveries than its releases.
        for (int block = 1; block <= 16; ++block)
        {
            const auto& given = road.deliver (block == 1 ? toBuffer (c.host) : juce::MidiBuffer(), 0, 32);
            EXPECT_LE (given.getNumEvents(), hostedLimit) << "block " << block;
            heard.hear (given);

            if (block == c.blocksToRelease)
            {
                EXPECT_EQ (heard.voicesSounding(), 0) << "block " << block;
                EXPECT_EQ (heard.pedals, everything.pedals) << "block " << block;
            }
        }

        EXPECT_EQ (heard.voices, everything.voices);
        EXPECT_EQ (heard.values, everything.values);
        EXPECT_FALSE (road.notes.catchUpPending);
        EXPECT_TRUE (road.overflow.isEmpty());
    }
}

/** Delivers `host` as the first block after a bypass and then empty blocks, each
    one sub-block long, until nothing is left to catch up; counts allocations made
    by the deliveries and hands each delivery to `heard`. */
struct Resumed
{
    std::vector<Events> deliveries;
    Instrument afterFirst;  ///< what `heard` made of the first delivery
    Instrument afterSecond; ///< and of the first two
    size_t allocations = 0;
};

Resumed resume (Road& road, const Events& host, Instrument& heard, int maxDeliveries = 32)
{
    Resumed resumed;
    const auto first = toBuffer (host);
    const juce::MidiBuffer none;

    for (int d = 0; d < maxDeliveries && (d == 0 || road.notes.catchUpPending || ! road.overflow.isEmpty()); ++d)
    {
        {
            AllocationCounter counter;
            road.deliver (d == 0 ? first : none, 0, 32);
            resumed.allocations += counter.allocations();
        }

        heard.hear (road.delivered);
        resumed.deliveries.push_back (toEvents (road.delivered));

        if (d == 0)
            resumed.afterFirst = heard;

        if (d <= 1)
            resumed.afterSecond = heard;
    }

    return resumed;
}

TEST (HeldNotes, WhatTheHostPlaysAsALongBypassEndsIsHeardAtOnceAndHasTheLastWord)
{
    // JUCE's VST3 hosting hands a plug-in this many events per call and drops the rest.
    constexpr int hostedLimit = 2048;
    const auto everyValue = valuesOnEveryChannel();

    Events chord;

    for (int n = 0; n < 64; ++n)
        chord.push_back (message (0, 0x90, 30 + n, 100));

    const Events lastChannelTouchAndBend { { 4, { 0xdf, 40 } }, message (4, 0xef, 3, 3) };
    const Events newerValues { message (0, 0xbf, 7, 99), message (1, 0xaf, 100, 99), { 2, { 0xdf, 99 } },
                               message (3, 0xef, 1, 99) };

    struct Case
    {
        const char* name;
        std::vector<Events> before; ///< blocks delivered whole before the bypass
        Events bypassed;
        Events host;                ///< the first block after it
    };

    const Case cases[] = {
        { "a note-on after every value", {}, everyValue, { message (0, 0x90, c4, 100) } },
        { "a pedal press after every value", {}, everyValue, { message (0, 0xb0, 64, 127) } },
        { "a 64-note chord after 2000 values", {}, Events (everyValue.begin(), everyValue.begin() + 2000), chord },
        { "the last caught-up note started again",
          { { message (0, 0x9f, c4, 100) } },
          withEvents (everyValue, { message (5, 0x8f, c4, 0) }),
          { message (0, 0x9f, c4, 100) } },
        { "newer values of what the catch-up still keeps",
          {},
          withEvents (everyValue, lastChannelTouchAndBend),
          newerValues },
        { "more releases than the limit, and the last channel played again",
          everyNoteHeldWithThePedal(),
          everyChannelLetGo(),
          { message (0, 0x9f, g4, 100), message (1, 0xbf, 64, 127) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Road road;
        Instrument heard (hostedLimit), everything;
        playThenBypass (road, heard, everything, c.before, c.bypassed, c.host);

        const auto resumed = resume (road, c.host, heard);
        EXPECT_EQ (resumed.allocations, 0u);

        // The first delivery already plays the host's notes on their channels. A pedal press
        // may wait one delivery, behind the pedal release of the catch-up.
        std::set<size_t> played;

        for (const auto& e : c.host)
            played.insert ((size_t) (e.bytes[0] & 0x0f));

        for (const auto channel : played)
        {
            EXPECT_EQ (resumed.afterFirst.voices[channel], everything.voices[channel]) << "channel " << channel + 1;
            EXPECT_EQ (resumed.afterSecond.pedals[channel], everything.pedals[channel]) << "channel " << channel + 1;
        }

        for (const auto& delivery : resumed.deliveries)
            EXPECT_LE (delivery.size(), (size_t) hostedLimit);

        EXPECT_EQ (heard.voices, everything.voices);
        EXPECT_EQ (heard.pedals, everything.pedals);
        EXPECT_EQ (heard.values, everything.values);
        EXPECT_FALSE (road.notes.catchUpPending);
    }
}

TEST (HeldNotes, AResetOfAllControllersFromTheHostDropsTheWaitingValuesItDefines)
{
    // Channel 16's values wait behind those of the other channels.
    Road road;
    Instrument heard;
    road.bypass (withEvents (valuesOnEveryChannel(), { { 4, { 0xdf, 40 } }, message (4, 0xef, 3, 3) }));
    const auto resumed = resume (road, { message (0, 0xbf, 121, 0) }, heard);

    // What the reset leaves alone still comes, as it would had the reset come during the bypass.
    Events expected;

    for (int k = 2; k <= 31; ++k)
        if (k != 6 && k != 11)
            expected.push_back (message (0, 0xbf, k, 25));

    Events caughtUpOnTheLastChannel;

    for (size_t d = 1; d < resumed.deliveries.size(); ++d)
        for (const auto& e : resumed.deliveries[d])
            if ((e.bytes[0] & 0x0f) == 15)
                caughtUpOnTheLastChannel.push_back (e);

    EXPECT_EQ (caughtUpOnTheLastChannel, expected);
    EXPECT_FALSE (road.notes.catchUpPending);
}

/** Every note held on every channel, one channel a block. */
std::vector<Events> everyNoteHeld()
{
    auto blocks = everyNoteHeldWithThePedal();

    for (auto& block : blocks)
        block.erase (block.begin());

    return blocks;
}

/** The same message on every channel. */
Events onEveryChannel (int position, int status, int data1, int data2)
{
    Events events;

    for (int c = 0; c < 16; ++c)
        events.push_back (message (position, status + c, data1, data2));

    return events;
}

TEST (HeldNotes, NothingLeftForLaterUndoesWhatTheHostPlaysSince)
{
    Events nineteenControllersEverywhere;

    for (int c = 0; c < 16; ++c)
        for (int k = 1; k <= 20; ++k)
            if (k != 6)
                nineteenControllersEverywhere.push_back (message (1, 0xb0 + c, k, 33));

    Events pressuresThenAReset;

    for (int i = 0; i < 2100; ++i)
        pressuresThenAReset.push_back (message (1, 0xa0, i % 128, 1 + i % 100));

    pressuresThenAReset = withEvents (pressuresThenAReset, { message (2, 0xb0, 1, 100), message (2, 0xb0, 11, 20),
                                                             { 2, { 0xd0, 70 } }, message (2, 0xe0, 127, 127),
                                                             message (3, 0xb0, 121, 0) });

    struct Case
    {
        const char* name;
        bool onePerNote;
        std::vector<Events> before; ///< blocks delivered whole before the bypass
        Events bypassed;
        Events host;                ///< the first sub-block after it
    };

    const Case cases[] = {
        { "a pressure still due for a note the host begins again",
          false,
          { { message (0, 0x9f, c4, 100) } },
          withEvents (nineteenControllersEverywhere, { message (2, 0xaf, c4, 90), message (3, 0x8f, c4, 0) }),
          { message (0, 0x9f, c4, 100) } },
        { "older values that did not fit, then a reset of all controllers", false, {}, {}, pressuresThenAReset },
        { "all sound off everywhere, then a note begun on every channel",
          false,
          everyNoteHeld(),
          onEveryChannel (1, 0xb0, 120, 0),
          onEveryChannel (0, 0x90, c4, 100) },
        { "all notes off everywhere, then the last note begun again on every channel, one voice a note",
          true,
          everyNoteHeld(),
          onEveryChannel (1, 0xb0, 123, 0),
          onEveryChannel (0, 0x90, 127, 100) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Road road;
        Instrument heard (HeldNotes::maxHostedEvents, c.onePerNote), everything (std::numeric_limits<int>::max(), c.onePerNote);
        playThenBypass (road, heard, everything, c.before, c.bypassed, c.host);

        const auto resumed = resume (road, c.host, heard);

        // The host's notes are heard at once.
        for (const auto& e : c.host)
            if ((e.bytes[0] & 0xf0) == 0x90)
                EXPECT_EQ (resumed.afterFirst.voices[(size_t) e.bytes[0] & 0x0f][(size_t) e.bytes[1]], 1);

        EXPECT_EQ (heard.voices, everything.voices);
        EXPECT_EQ (heard.pedals, everything.pedals);
        EXPECT_EQ (heard.values, everything.values);
        EXPECT_FALSE (road.notes.catchUpPending);
    }
}

TEST (HeldNotes, TheCaughtUpPedalReleaseAndTheHostsPedalNeverShareADelivery)
{
    // JUCE's VST3 hosting gives a plug-in that maps the pedal one pedal value per call,
    // so a release and a press in one call would reach it as the press alone.
    constexpr int d4 = 62;
    const Events pedalledNote { message (0, 0xb0, 64, 127), message (0, 0x90, c4, 100) };
    const Events releasedAndLifted { message (1, 0x80, c4, 0), message (2, 0xb0, 64, 0) };
    const Events caughtUp { message (0, 0x80, c4, 0), message (0, 0xb0, 64, 0) };

    struct Case
    {
        const char* name;
        Events host; ///< the first sub-block after the bypass
        std::vector<Events> expected;
    };

    const Case cases[] = {
        { "the host presses the pedal", { message (5, 0xb0, 64, 127) }, { caughtUp, { message (0, 0xb0, 64, 127) }, {} } },
        { "the host's events on the pedal's channel wait with it, the other channels' do not",
          { message (3, 0x90, d4, 90), message (5, 0xb0, 64, 127), message (10, 0x90, e4, 80),
            message (12, 0x91, g4, 70), message (20, 0x80, e4, 0) },
          { withEvents (caughtUp, { message (3, 0x90, d4, 90), message (12, 0x91, g4, 70) }),
            { message (0, 0xb0, 64, 127), message (0, 0x90, e4, 80), message (0, 0x80, e4, 0) },
            {} } },
        { "the host lifts the pedal and presses it again",
          { message (4, 0xb0, 64, 0), message (9, 0xb0, 64, 127) },
          { caughtUp, { message (0, 0xb0, 64, 0), message (0, 0xb0, 64, 127) }, {} } },
        { "the host presses the pedal in the next delivery", {}, { caughtUp, {}, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Road road;
        road.deliver (toBuffer (pedalledNote));
        road.bypass (releasedAndLifted);

        std::vector<Events> deliveries;

        for (const auto& block : { c.host, Events {}, Events {} })
            deliveries.push_back (toEvents (road.deliver (toBuffer (block), 0, 32)));

        EXPECT_EQ (deliveries, c.expected);
    }
}

TEST (HeldNotes, WhatWaitsForThePedalIsRecordedAheadOfABypassThatFollows)
{
    // The host begins a note behind its pedal press, which waits one delivery; the
    // host is bypassed before that delivery and releases the note.
    Road road;
    Instrument heard;
    heard.hear (road.deliver (toBuffer ({ message (0, 0xb0, 64, 127), message (0, 0x90, c4, 100) })));
    road.bypass ({ message (1, 0x80, c4, 0), message (2, 0xb0, 64, 0) });
    heard.hear (road.deliver (toBuffer ({ message (5, 0xb0, 64, 127), message (6, 0x90, e4, 100) }), 0, 32));
    road.bypass ({ message (1, 0x80, e4, 0), message (2, 0xb0, 64, 0) });

    for (int d = 0; d < 3; ++d)
        heard.hear (road.deliver ({}, 0, 32));

    EXPECT_EQ (heard.voicesSounding(), 0);
    EXPECT_FALSE (heard.pedals[0]);
    EXPECT_FALSE (road.notes.catchUpPending);
}

TEST (HeldNotes, ACatchUpReleasesAllAtOnceAndPacesItsValuesInTheRoomTheHostLeaves)
{
    // 600 notes held, released during a bypass that also changed every value.
    Events held, released;

    for (int c = 0; c < 5; ++c)
    {
        for (int n = 0; n < 120; ++n)
        {
            held.push_back (message (0, 0x90 + c, n, 100));
            released.push_back (message (1, 0x80 + c, n, 0));
        }
    }

    const auto values = valuesOnEveryChannel();
    constexpr int pace = HeldNotes::maxCaughtUpValues;

    // Program changes: host events that no catch-up sends.
    Events busy;

    for (int i = 0; i < 1800; ++i)
        busy.push_back ({ i * 32 / 1800, { 0xc1, i % 128 } });

    struct Case
    {
        const char* name;
        Events host;                  ///< the first block after the bypass
        std::vector<int> releases;    ///< caught up in each delivery
        std::vector<int> valuesGiven; ///< caught up in each delivery
    };

    // The given counts, then the pace until `rest` is given.
    const auto paced = [] (std::vector<int> counts, int rest) {
        for (; rest > 0; rest -= pace)
            counts.push_back (juce::jmin (pace, rest));

        return counts;
    };

    const auto total = (int) values.size();

    const Case cases[] = {
        { "a quiet host", {}, { 600 }, paced ({}, total) },
        { "a few host events", { { 0, { 0xc1, 1 } }, { 9, { 0xc2, 2 } } }, { 600 }, paced ({}, total) },
        { "a host that leaves room for fewer values than the pace", Events (busy.begin(), busy.begin() + 1300), { 600 },
          paced ({ 2048 - 1300 - 600 }, total - (2048 - 1300 - 600)) },
        { "a host that leaves room for some of the releases", busy, { 2048 - 1800, 600 - (2048 - 1800) },
          paced ({ 0 }, total) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Road road;
        Instrument heard (HeldNotes::maxHostedEvents), everything;
        playThenBypass (road, heard, everything, { held }, withEvents (released, values), c.host);

        const auto resumed = resume (road, c.host, heard);
        EXPECT_EQ (resumed.allocations, 0u);

        std::vector<int> releases, valuesGiven;
        size_t hostEvents = 0;

        for (const auto& delivery : resumed.deliveries)
        {
            auto r = 0, v = 0;

            for (const auto& e : delivery)
            {
                const auto type = e.bytes[0] & 0xf0;
                r += type == 0x80 ? 1 : 0;
                v += type == 0xa0 || type == 0xb0 ? 1 : 0;
                hostEvents += type == 0xc0 ? 1 : 0;
            }

            if (r > 0)
                releases.push_back (r);

            valuesGiven.push_back (v);
            EXPECT_LE (delivery.size(), (size_t) HeldNotes::maxHostedEvents);
        }

        EXPECT_EQ (hostEvents, c.host.size()) << "every host event in its own delivery";
        EXPECT_EQ (releases, c.releases);
        EXPECT_EQ (valuesGiven, c.valuesGiven);
        EXPECT_EQ (heard.voices, everything.voices);
        EXPECT_EQ (heard.values, everything.values);
    }
}

TEST (HeldNotes, ThePedalIsLiftedAfterABypassWheneverItMayBeDown)
{
    const auto down = message (0, 0xb0, 64, 127), up = message (1, 0xb0, 64, 0);

    struct Case
    {
        const char* name;
        Events before; ///< delivered
        bool lifted;   ///< by the catch-up of a pedal up during the bypass
    };

    // Many instruments ignore a reset of all controllers, so it may leave the pedal down.
    const Case cases[] = {
        { "pressed", { down }, true },
        { "pressed, then all controllers reset", { down, message (1, 0xb0, 121, 0) }, true },
        { "pressed and lifted", { down, up }, false },
        { "never pressed", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Road road;
        road.play (c.before);
        road.bypass ({ up });
        const auto lift = Events { { 0, { 0xb0, 64, 0 } } };
        EXPECT_EQ (road.play(), c.lifted ? lift : Events {});
    }
}

TEST (HeldNotes, AllSoundOffDuringBypassIsPassedOnAmongTheReleasesWheneverSomethingMaySound)
{
    const auto on = message (0, 0x90, c4, 100), off = message (1, 0x80, c4, 0);
    const auto pedalDown = message (0, 0xb0, 64, 127);
    const auto soundOff = message (3, 0xb0, 120, 0);

    struct Case
    {
        const char* name;
        Events before;   ///< delivered
        Events bypassed;
        Events caughtUp;
    };

    const Case cases[] = {
        { "a held note", { on }, { soundOff }, { message (0, 0x80, c4, 0), message (0, 0xb0, 120, 0) } },
        { "a note released under the pedal", { pedalDown, on, off }, { soundOff }, { message (0, 0xb0, 120, 0) } },
        { "a note released under the pedal, then the pedal up",
          { pedalDown, on, off },
          { soundOff, message (4, 0xb0, 64, 0) },
          { message (0, 0xb0, 120, 0), message (0, 0xb0, 64, 0) } },
        { "a note held under the pedal, on channel 5",
          { message (0, 0xb4, 64, 127), message (0, 0x94, c4, 100) },
          { message (3, 0xb4, 120, 0) },
          { message (0, 0x84, c4, 0), message (0, 0xb4, 120, 0) } },
        { "nothing sounding", { on, off }, { soundOff }, {} },
    };

    for (const bool missed : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (missed ? ", missed" : ", bypassed"));
            Road road;
            road.play (c.before);

            if (missed)
                road.miss (c.bypassed);
            else
                road.bypass (c.bypassed);

            EXPECT_EQ (road.play(), c.caughtUp);
        }
    }
}

TEST (HeldNotes, ANoteStartedMoreThanOnceIsReleasedAsOftenAsItIsHeld)
{
    const auto on = message (0, 0x90, c4, 100), off = message (0, 0x80, c4, 0);
    const auto beyondTheCount = (size_t) HeldNotes::NoteCounts::maxCount + 2;
    const auto stackedOns = Events (beyondTheCount, on), stackedOffs = Events (beyondTheCount, off);

    struct Case
    {
        const char* name;
        Events played;
        Events released; ///< while bypassed, or missed by the road
        int noteOffs;    ///< caught up
        Events after {}; ///< caught up behind the note-offs
    };

    const Case cases[] = {
        { "started twice, released once before and once after", { on, on, off }, { off }, 1 },
        { "started twice, released three times after", { on, on }, { off, off, off }, 2 },
        { "started three times, all notes off after", { on, on, on }, { message (0, 0xb0, 123, 0) }, 3 },
        { "started twice, all sound off after",
          { on, on },
          { message (0, 0xb0, 120, 0) },
          2,
          { message (0, 0xb0, 120, 0) } },
        { "started once, pressed again and released twice after", { on }, { on, off, off }, 1 },
        { "released more often than started, then started again", { on, off, off, on }, { off }, 1 },
        { "pressed and released only after", {}, { on, off }, 0 },
        { "started more often than counted", stackedOns, stackedOffs, HeldNotes::NoteCounts::maxCount },
    };

    // One event per sample, so that a buffer keeps them in the order listed.
    auto inOrder = [] (Events events) {
        for (size_t i = 0; i < events.size(); ++i)
            events[i].position = (int) i;

        return events;
    };

    for (const bool missed : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (missed ? ", missed" : ", bypassed"));
            Road road;
            road.play (inOrder (c.played));

            if (missed)
                road.miss (inOrder (c.released));
            else
                road.bypass (inOrder (c.released));

            auto expected = Events ((size_t) c.noteOffs, Event { 0, { 0x80, c4, 0 } });
            expected.insert (expected.end(), c.after.begin(), c.after.end());
            EXPECT_EQ (road.play(), expected);

            // The instrument holds nothing more of the note.
            road.bypass ({ off });
            EXPECT_FALSE (road.notes.catchUpPending);
        }
    }
}

TEST (HeldNotes, AFullCatchUpAndItsRecordingAllocateNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be watched here";

    constexpr int stacked = HeldNotes::NoteCounts::maxCount;
    Road road;
    std::array<juce::MidiBuffer, 16> held;
    juce::MidiBuffer bypassed, host;

    for (int c = 0; c < 16; ++c)
    {
        const juce::uint8 pedal[] = { (juce::uint8) (0xb0 + c), 64, 127 };
        held[(size_t) c].addEvent (pedal, 3, 0);

        for (int n = 0; n < 128; ++n)
        {
            const juce::uint8 on[] = { (juce::uint8) (0x90 + c), (juce::uint8) n, 100 };
            const juce::uint8 off[] = { (juce::uint8) (0x80 + c), (juce::uint8) n, 0 };
            const juce::uint8 pressure[] = { (juce::uint8) (0xa0 + c), (juce::uint8) n, 1 };
            const juce::uint8 controller[] = { (juce::uint8) (0xb0 + c), (juce::uint8) n, 2 };

            for (int k = 0; k < stacked; ++k)
            {
                held[(size_t) c].addEvent (on, 3, 0);
                bypassed.addEvent (off, 3, 1);
            }

            bypassed.addEvent (pressure, 3, 2);

            if (n != 120 && n != 121 && n != 123)
                bypassed.addEvent (controller, 3, 3);
        }

        const juce::uint8 touch[] = { (juce::uint8) (0xd0 + c), 9 };
        const juce::uint8 bend[] = { (juce::uint8) (0xe0 + c), 1, 2 };
        bypassed.addEvent (touch, 2, 4);
        bypassed.addEvent (bend, 3, 4);
    }

    for (int s = 0; s < 256; ++s)
    {
        const juce::uint8 note[] = { 0x90, 60, 100 };
        host.addEvent (note, 3, s);
    }

    for (const auto& channel : held)
        road.deliver (channel);

    // The catch-up outgrows one delivery: what is left over follows in the next ones.
    size_t allocations = 0, caughtUp = 0;
    int largest = 0, deliveries = 0;
    {
        AllocationCounter counter;
        road.notes.recordBypassed (bypassed);

        while (road.notes.catchUpPending || ! road.overflow.isEmpty())
        {
            const auto& given = road.deliver (host);
            auto events = 0;

            for (const auto m : given)
            {
                ++events;
                caughtUp += m.data[0] == 0x90 ? 0 : 1;
            }

            largest = juce::jmax (largest, events);

            if (++deliveries == 40)
                break;
        }

        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_LE (largest, HeldNotes::maxHostedEvents);

    // Per channel: every stacked note-off, the pedal, 109 controllers, 128 pressures, touch and
    // bend; but the host's note 60 on channel 1 begins after the bypass, without its old pressure.
    EXPECT_EQ (caughtUp, 16u * (128 * stacked + 1 + 109 + 128 + 2) - 1);
}

} // namespace
} // namespace torvane::hosting::test
