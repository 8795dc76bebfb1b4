#include "hosting/MidiAppend.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace torvane::hosting::test
{
namespace
{

using veltra::test::AllocationCounter;

struct Message
{
    int position;
    std::vector<juce::uint8> bytes;
};

std::vector<juce::uint8> sysex (int length)
{
    std::vector<juce::uint8> bytes ((size_t) length, 0x35);
    bytes.front() = 0xf0;
    bytes.back() = 0xf7;
    return bytes;
}

std::vector<juce::uint8> contentOf (const juce::MidiBuffer& buffer)
{
    return { buffer.data.begin(), buffer.data.end() };
}

// The helper writes JUCE's private layout of a MidiBuffer itself: a JUCE that
// changed it must fail here rather than hand a plug-in garbage.
TEST (MidiAppend, WritesWhatAddEventWritesForMessagesInOrder)
{
    const std::vector<Message> messages {
        { -3, { 0xf8 } },                   // clock, one byte, before the block
        { 0, { 0xc2, 0x05 } },              // program change
        { 0, { 0x90, 60, 100 } },           // at an equal position
        { 0, sysex (2) },
        { 7, { 0xb1, 7, 99 } },             // rising
        { 7, sysex (300) },
        { 7, { 0xf8 } },
        { 31, { 0xe3, 0x00, 0x40 } },
        { 1 << 20, sysex (70000 / 2) },     // far on, long
    };

    juce::MidiBuffer expected, appended;
    appended.ensureSize (65536);

    for (const auto& m : messages)
    {
        SCOPED_TRACE (m.position);
        expected.addEvent (m.bytes.data(), (int) m.bytes.size(), m.position);
        ASSERT_TRUE (appendMidiEvent (appended, 65536, m.bytes.data(), (int) m.bytes.size(), m.position));
        EXPECT_EQ (contentOf (appended), contentOf (expected));
    }

    ASSERT_EQ (appended.getNumEvents(), (int) messages.size());
    auto m = messages.begin();

    for (const auto event : appended)
    {
        EXPECT_EQ (event.samplePosition, m->position);
        EXPECT_EQ (std::vector<juce::uint8> (event.data, event.data + event.numBytes), m->bytes);
        ++m;
    }
}

TEST (MidiAppend, StaysWithinTheCapacityAndAllocatesNothing)
{
    const juce::uint8 note[] = { 0x90, 60, 100 };
    const auto tooLong = sysex (65536);

    juce::MidiBuffer buffer;
    buffer.ensureSize (64);
    std::size_t allocations = 0;
    std::array<bool, 10> added {};

    {
        AllocationCounter counter;

        // Nine bytes each: seven fit in 64, the eighth does not.
        for (int i = 0; i < 8; ++i)
            added[(size_t) i] = appendMidiEvent (buffer, 64, note, 3, i);

        added[8] = appendMidiEvent (buffer, 1 << 20, tooLong.data(), (int) tooLong.size(), 9);
        added[9] = appendMidiEvent (buffer, 64, note, 0, 9);
        allocations = counter.allocations();
    }

    EXPECT_EQ (added, (std::array<bool, 10> { true, true, true, true, true, true, true, false, false, false }));
    EXPECT_EQ (buffer.getNumEvents(), 7);
    EXPECT_EQ (buffer.data.size(), 63);

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }
}

} // namespace
} // namespace torvane::hosting::test
