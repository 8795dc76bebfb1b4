/*
 * Checks that an instrument's notes, pedal and controllers stay in step with the host when blocks
 * are bypassed or a MIDI buffer is too small. A Road plays the processor's part: play() and
 * deliver() send host events on, while bypass() only records them. The next delivery then opens
 * with a catch-up at sample 0, ahead of the host's own events. Events left out for lack of room go
 * to a MissedMidi record, which is passed to HeldNotes and caught up the same way. Results are
 * compared as plain lists of positions and bytes.
 */
#include "tests/support/AllocationCounter.h"
#include "hosting/HeldNotes.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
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

    // The default length lies beyond any position used here, so one call takes in the whole block.
    // The returned buffer is reused and changes with the next call; play() returns a copy instead.
    const juce::MidiBuffer& deliver (const juce::MidiBuffer& host, int start = 0, int length = 1 << 20)
    {
        delivered.clear();
        notes.deliver (host, start, length, delivered, capacity, overflow);
        return delivered;
    }

    void bypass (const Events& host) { notes.recordBypassed (toBuffer (host)); }
};

TEST (HeldNotes, ANoteReleasedDuringBypassIsReleasedFirstThing)
{
    Road road;
    road.play ({ { 0, { 0x90, c4, 100 } }, { 3, { 0x92, e4, 90 } } });

    // Velocity 0 on channel 3 counts as a note-off too.
    road.bypass ({ { 10, { 0x80, c4, 64 } }, { 12, { 0x92, e4, 0 } } });
    ASSERT_TRUE (road.notes.catchUpPending);

    // Both releases come before the host's own note at sample 0. They carry velocity 0 whatever
    // the host sent, and the one on channel 3 becomes a real note-off, 0x82. The note-on at
    // position -2 lies before the sub-block and is left out.
    const Events expected { { 0, { 0x80, c4, 0 } },
                            { 0, { 0x82, e4, 0 } },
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
        // Played in the order G, C, E but released as C, E, G: the catch-up goes by note number,
        // not by arrival. It sends single note-offs in place of the controller message.
        road.play ({ { 0, { 0x90, g4, 100 } }, { 0, { 0x90, c4, 100 } }, { 0, { 0x90, e4, 100 } } });
        road.bypass ({ { 0, { 0xb0, controller, 0 } } });

        EXPECT_EQ (road.play(), (Events { { 0, { 0x80, c4, 0 } }, { 0, { 0x80, e4, 0 } }, { 0, { 0x80, g4, 0 } } }))
            << "controller " << controller;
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

TEST (HeldNotes, AFullCatchUpAndItsRecordingAllocateNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be watched here";

    Road road;
    juce::MidiBuffer held, bypassed, host;

    for (int c = 0; c < 16; ++c)
    {
        const juce::uint8 pedal[] = { (juce::uint8) (0xb0 + c), 64, 127 };
        held.addEvent (pedal, 3, 0);

        for (int n = 0; n < 128; ++n)
        {
            const juce::uint8 on[] = { (juce::uint8) (0x90 + c), (juce::uint8) n, 100 };
            const juce::uint8 off[] = { (juce::uint8) (0x80 + c), (juce::uint8) n, 0 };
            const juce::uint8 pressure[] = { (juce::uint8) (0xa0 + c), (juce::uint8) n, 1 };
            const juce::uint8 controller[] = { (juce::uint8) (0xb0 + c), (juce::uint8) n, 2 };
            held.addEvent (on, 3, 0);
            bypassed.addEvent (off, 3, 1);
            bypassed.addEvent (pressure, 3, 2);

            // These three would release notes or reset controllers instead of leaving a value to
            // catch up.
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

    // Runs before counting starts: it only puts down the pedal and all 128 notes on each channel.
    road.deliver (held);

    size_t allocations = 0, sent = 0;
    {
        // The counter gets a scope of its own, so that what googletest allocates for the checks
        // below is not counted.
        AllocationCounter counter;
        road.notes.recordBypassed (bypassed);
        sent = (size_t) road.deliver (host).getNumEvents();
        allocations = counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);

    // Per channel: 128 note-offs, the pedal, 109 controllers, 128 pressures, touch and bend.
    EXPECT_EQ (sent, 16u * (128 + 1 + 109 + 128 + 2) + 256);
}

} // namespace
} // namespace torvane::hosting::test
