/*
 * Runs the processor's audio callbacks while an AllocationCounter watches the heap, and expects no
 * allocation. The first test proves that the counter notices several kinds of heap use; without
 * it, the zeros in the others would mean little. The guard is opened after the setup and read
 * before its scope ends, so that the work of the test itself is not counted. The tests that play
 * blocks then check what the hosted FakeInstrument received, so that a block which did nothing
 * cannot pass.
 */
#include "ProcessorFixture.h"

#include "tests/support/AllocationCounter.h"

#include <functional>
#include <optional>
#include <thread>

namespace veltra::test
{
namespace
{

using RealTime = ProcessorTest;

TEST_F (RealTime, TheGuardSeesAllocations)
{
    std::size_t seen = 0;

    {
        AllocationCounter guard;
        auto block = std::make_unique<std::vector<int>> (100);
        // Stays alive past the reading, so only its allocation counts. The vector object and its
        // storage add two allocations and, through reset, two frees.
        juce::HeapBlock<float> heap (64);
        block.reset();
        seen = guard.allocations() + guard.frees();
    }

    EXPECT_GE (seen, 3u);

    // Each way real-time code could reach the heap, sanitizer builds included:
    // operator new, JUCE's direct malloc, and a MIDI buffer that has to grow.
    juce::MidiBuffer midi;
    // Keeps the address outside the lambdas so that the allocations have a use. The memory is gone
    // when a lambda returns, so the address must not be read through.
    volatile const void* sink = nullptr;
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "operator new", [&sink] { sink = std::make_unique<std::vector<int>> (100)->data(); } },
        { "malloc", [&sink] { sink = juce::HeapBlock<float> (64).get(); } },
        { "growing MIDI",
          [&midi]
          {
              for (int i = 0; i < 256; ++i)
                  midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i);
          } },
    };

    for (const auto& [name, allocate] : ways)
    {
        AllocationCounter guard;
        allocate();
        EXPECT_GE (guard.allocations(), 1u) << name;
    }
}

TEST_F (RealTime, AudioRoadNeitherAllocatesNorFrees)
{
    auto& fake = host (std::make_unique<FakeInstrument> (2, 2, 8), { "0", "1", "2", "3" }, true);
    juce::Random random (7);

    for (int layer = 0; layer < VeltraProcessor::numLayers; ++layer)
    {
        processor.setGrid (layer, 64);

        for (int k = 0; k < 64; k += 3)
            randomizeDraw (processor.layers[(size_t) layer].pattern.cells[(size_t) k], random);

        processor.publishPattern (layer);
        setRaw ("min", layer, 0.1f);
        setRaw ("max", layer, 0.9f);
        setRaw ("length", layer, (float) (layer + 2));
    }

    setRaw ("oneShot", 3, 1.0f);
    processor.setStart (2, 0.5);

    std::vector<torvane::hosting::RelayParameter*> bound;

    for (auto* relay : processor.relays)
        if (relay->getBound() != nullptr)
            bound.push_back (relay);

    ASSERT_EQ (bound.size(), 4u) << "the four parameters no layer drives are relayed";

    auto info = transportAt (0.0, true, 128.0);
    info.setTimeInSamples (0);
    info.setTimeInSeconds (0.0);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    std::size_t allocated = 0, freed = 0;
    // Lengths of 100, 37 and 1 end in a short sub-block. With a single sample, n / 2 and n - 1 are
    // both 0, so all three MIDI events fall on the same sample.
    const int sizes[] = { 512, 100, 512, 37, 512, 512, 1, 256 };

    // Bypassed blocks and blocks that find the processing lock busy leave MIDI for
    // the catch-up that the next open block sends.
    enum class Mode { open, bypassed, lockBusy };
    // Each closed block is followed by an open one, so the catch-up runs under the guard too. The
    // open blocks have 512, 100, 37, 512 and 256 samples, which is 16 + 4 + 2 + 16 + 8 = 46
    // sub-blocks of up to 32 samples.
    const Mode modes[] = { Mode::open, Mode::open, Mode::bypassed, Mode::open, Mode::lockBusy, Mode::open, Mode::bypassed, Mode::open };

    for (int b = 0; b < 8; ++b)
    {
        const auto n = sizes[b];
        playHead.position = info;
        audio.setSize (2, n, false, false, true);
        audio.clear();
        audio.setSample (0, 0, 0.5f);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 10 * b), n / 2);
        // Releases the note of the block before: block 2 starts note 62 and block 3 releases 59 +
        // 3 = 62.
        midi.addEvent (juce::MidiMessage::noteOff (1, 59 + b), n - 1);

        for (auto* relay : bound)
            relay->setValue (0.2f + 0.05f * (float) b);

        {
            std::optional<juce::SpinLock::ScopedLockType> busy;

            if (modes[b] == Mode::lockBusy)
                busy.emplace (processor.processLock);

            // Created after the lock and destroyed before it, so only the process call is watched.
            AllocationCounter guard;

            if (modes[b] == Mode::bypassed)
                processor.processBlockBypassed (audio, midi);
            else
                processor.processBlock (audio, midi);

            allocated += guard.allocations();
            freed += guard.frees();
        }

        // Moves the host on by the block just played: 512 samples at 128 bpm are about 0.0228
        // quarter notes.
        info.setPpqPosition (*info.getPpqPosition() + n / 48000.0 * 128.0 / 60.0);
        info.setTimeInSamples (*info.getTimeInSamples() + n);
    }

    EXPECT_EQ (allocated, 0u);
    EXPECT_EQ (freed, 0u);

    // The road really ran: the instrument played, the targets moved, the relays handed over.
    EXPECT_GT (fake.numCalls(), 40);
    EXPECT_GT (fake.parameter (0).writes.load(), 10);
    EXPECT_GT (fake.parameter (3).writes.load(), 0);
    EXPECT_NEAR (bound.front()->getBound()->getValue(), 0.2f + 0.05f * 7.0f, 1.0e-6f);
    EXPECT_EQ (processor.fadeRemaining.load(), 0);
}

TEST_F (RealTime, HostMidiBeyondTheReservesIsCutDownToFitWithoutLosingANoteOff)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be watched here";

    auto& fake = host();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    run (64, midi);

    // Released during a bypass: a catch-up is due.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    processor.processBlockBypassed (buffer, midi);

    // Then dumps of system exclusive in one sub-block, more than its buffer holds
    // (which is half as much again as its reserve).
    std::vector<juce::uint8> dump (60000, 0x22);
    // The first and last byte frame the data as one system exclusive message, so addEvent stores
    // all 60000 bytes as a single event.
    dump.front() = 0xf0;
    dump.back() = 0xf7;
    midi.clear();

    for (int i = 0; i < 4; ++i)
        midi.addEvent (dump.data(), (int) dump.size(), 0);

    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 1);
    // Without this the dumps might fit and nothing would have to be cut.
    ASSERT_GT (midi.data.size(), VeltraProcessor::subBlockMidiCapacity * 3 / 2);
    fake.forgetCalls();
    buffer.setSize (2, 64);
    std::size_t allocated = 0;

    {
        AllocationCounter guard;
        processor.processBlock (buffer, midi);
        allocated = guard.allocations();
    }

    EXPECT_EQ (allocated, 0u);
    ASSERT_GE (fake.numCalls(), 1);

    std::vector<std::pair<int, int>> shortEvents; // position, status
    auto dumps = 0;
    const auto& first = fake.call (0);

    for (int e = 0; e < first.numEvents; ++e)
    {
        const auto& event = first.events[(size_t) e];

        if (event.bytes[0] == 0xf0)
            ++dumps;
        else
            shortEvents.push_back ({ event.position, event.bytes[0] });
    }

    EXPECT_EQ (dumps, 2) << "as many dumps as fit";
    // 0x80 is a note-off on channel 1. Both releases survive: 60 from the bypass at position 0,
    // and 64 at position 1, although the latter stands behind all four dumps.
    EXPECT_EQ (shortEvents, (std::vector<std::pair<int, int>> { { 0, 0x80 }, { 1, 0x80 } }));
    EXPECT_EQ (first.events[0].bytes[1], 60) << "the catch-up comes first";
    EXPECT_EQ (first.events[(size_t) first.numEvents - 1].bytes[1], 64);
}

TEST_F (RealTime, HostAutomationOfTheRangeDoesNotAllocateUnlessBoundsCross)
{
    // The VST3 wrapper applies host automation inside its process call: the value
    // change reaches the processor on the audio thread.
    auto* min = processor.parameters.getParameter ("min3");
    auto* max = processor.parameters.getParameter ("max3");
    // Keeps the maximum above each value of the loop, whose last is 0.1 + 0.49 = 0.59, so the
    // bounds do not cross.
    max->setValueNotifyingHost (0.9f);
    std::size_t allocated = 0;

    std::thread audio ([&] {
        AllocationCounter guard;

        for (int i = 0; i < 50; ++i)
        {
            const auto v = 0.1f + 0.01f * (float) i;
            min->setValue (v);
            min->sendValueChangedMessageToListeners (v);
        }

        // Read on the thread that did the work; the join below makes the plain variable visible to
        // the test.
        allocated = guard.allocations();
    });
    audio.join();

    EXPECT_EQ (allocated, 0u);
    EXPECT_EQ (processor.layers[2].rangePush.load(), 1);
}

} // namespace
} // namespace veltra::test
