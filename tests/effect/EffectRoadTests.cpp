/*
 * Follows the audio path of VeltraProcessor sample by sample with a FakeEffect as the hosted
 * instance: side-chain routing, slicing of blocks, blocks in which the effect cannot run, and the
 * delayed dry signal of bypass. A test sets our layout, prepares, hands a fake over through host,
 * then fills the buffer and processes it. The fake records its calls, so both the channels it was
 * given and the output can be checked; it yields 2 * main + side0 + 4 * side1. Some tests set
 * processLock or instanceReady directly to close the path.
 */
#include "FakeEffect.h"
#include "engine/PluginProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HostCalls.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace veltra::test
{
namespace
{

using Set = juce::AudioChannelSet;

/** A processor laid out and prepared as a host would, hosting a fake effect. The
    host buffer holds the main channels, then the side-chain channels. */
class EffectRoad : public ::testing::Test
{
public:
    void layOut (const Set& main, const Set& sideChain)
    {
        ASSERT_TRUE (veltra::test::layOutEffect (processor, main, sideChain));
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        veltra::test::prepareAsHost (processor, rate, block);
    }

    // Hands the fake to the processor, which owns it from then on; the returned reference is good
    // until the next releaseInstance. Ending the fade at once lets the first block be compared
    // exactly. Our layout and prepare come before this call, because the effect is laid out to
    // match them.
    FakeEffect& host (std::unique_ptr<FakeEffect> fake)
    {
        auto& ref = *fake;
        EXPECT_TRUE (processor.adoptInstance (std::move (fake)));
        processor.fadeRemaining = 0;
        return ref;
    }

    int mainChannels() const { return processor.getChannelCountOfBus (true, 0); }

    /** Fills the block starting at stream sample t0: main channel c carries
        (t + 1) * (c == 0 ? 1 : -1), side-chain channels the constants side[k]. */
    void fill (int numSamples, juce::int64 t0)
    {
        // The channel count comes from our buses: with the side chain disabled only the main
        // channels exist, and side is not read.
        buffer.setSize (processor.getTotalNumInputChannels(), numSamples, false, true, true);
        buffer.clear();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, c < mainChannels() ? input (c, t0 + i) : side[(size_t) (c - mainChannels())]);
    }

    // Starts at 1, so a real sample differs from the silence a delay line begins with. Each stream
    // position has its own value, which makes a delay that is off by one sample visible, and the
    // sign tells left from right.
    static float input (int channel, juce::int64 t) { return (float) (t + 1) * (channel == 0 ? 1.0f : -1.0f); }

    VeltraProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // Two different values, so that swapped or duplicated side-chain channels change the sum.
    std::array<float, 2> side { 0.25f, 0.125f };
};

//==============================================================================
struct Routing
{
    const char* name;
    Set ours;
    Set effect;
    bool effectHasSideChain;
    // Main plus side-chain channels handed to the effect; the host buffer may hold more, as when
    // stereo is mixed into mono.
    int viewChannels;
    std::vector<float> viewSideChain; ///< what the effect read after the main channels
    float output;                     ///< main output at sample 0
};

// Stereo into a mono bus is averaged: (0.25 + 0.125) / 2 = 0.1875, so the output is 2.1875. Our
// mono channel feeds both sides of a stereo bus: 0.25 + 4 * 0.25 = 1.25, so the output is 3.25.
// The weight of 4 on the second side-chain channel is what tells the routes apart in the output.
TEST_F (EffectRoad, RoutesTheSideChainAsTheEffectsBusAllows)
{
    const Set off = Set::disabled(), m = Set::mono(), s = Set::stereo();

    // Main input 1 at sample 0, side chain 0.25 and 0.125: out = 2 * 1 + side0 + 4 * side1.
    const Routing rows[] = {
        { "stereo into stereo", s, s, true, 4, { 0.25f, 0.125f }, 2.75f },
        { "stereo mixed into mono", s, m, true, 3, { 0.1875f }, 2.1875f },
        { "mono spread into stereo", m, s, true, 4, { 0.25f, 0.25f }, 3.25f },
        { "mono into mono", m, m, true, 3, { 0.25f }, 2.25f },
        { "disabled by the host", off, s, true, 2, {}, 2.0f },
        { "effect without a side chain", s, s, false, 2, {}, 2.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Drops the previous row's effect before our buses change, so that only this row's fake is
        // asked to take the new layout.
        processor.releaseInstance (true);
        layOut (s, row.ours);
        prepare();
        auto& fake = host (std::make_unique<FakeEffect> (s, row.effect, row.effectHasSideChain));

        // 32 samples fit in one slice, hence exactly one call.
        fill (32, 0);
        const auto* hostMemory = buffer.getReadPointer (0);
        processor.processBlock (buffer, midi);

        ASSERT_EQ (fake.numCalls(), 1);
        const auto& call = fake.call (0);
        EXPECT_EQ (call.numChannels, row.viewChannels);
        EXPECT_EQ (call.memory[0], hostMemory) << "processed in place";

        // The main bus is stereo in every row, so the side chain starts at channel 2 of the view.
        for (size_t k = 0; k < row.viewSideChain.size(); ++k)
            EXPECT_EQ (call.first[2 + k], row.viewSideChain[k]) << k;

        if (row.viewChannels == 4 && row.ours == m)
        {
            EXPECT_EQ (call.memory[2], call.memory[3]) << "both read the one mono channel";
        }

        EXPECT_EQ (buffer.getSample (0, 0), row.output);
        // The right input at sample 31 is -32, doubled to -64. row.output - 2 is the side chain's
        // share, 0.75 in the first row, which gives -63.25.
        EXPECT_EQ (buffer.getSample (1, 31), -2.0f * 32.0f + (row.output - 2.0f));

        if (row.ours == s && row.effect == m)
        {
            EXPECT_EQ (buffer.getSample (2, 0), 0.1875f) << "the mix replaces the host's first side-chain channel";
        }
    }
}

/** A fake effect during whose first preparation something else happens. */
struct EffectWithAPrepareHook : FakeEffect
{
    std::function<void()> whilePreparing;

    void prepareToPlay (double, int) override
    {
        // exchange empties the member before the hook runs, so a further prepareToPlay, even one
        // caused by the hook itself, does not run it again.
        if (auto hook = std::exchange (whilePreparing, nullptr))
            hook();
    }
};

// The hook changes our buses after the load has begun, while the fake is being prepared. Rate and
// block size stay the same, so only the layout tells that something changed, and the effect must
// end up with the later one.
TEST_F (EffectRoad, BusesChangedWhileAFirstLoadPreparesTheEffectAreNegotiatedAtTheSwap)
{
    struct Case
    {
        const char* name;
        Set before, after; // our side chain
        int viewChannels;
        float output; // at sample 0: 2 * 1 + side0 + 4 * side1
    };

    const Case cases[] = {
        { "side chain turned off", Set::stereo(), Set::disabled(), 2, 2.0f },
        { "side chain turned on", Set::disabled(), Set::stereo(), 4, 2.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.releaseInstance (true);
        layOut (Set::stereo(), c.before);
        prepare();

        // The host lays out our buses anew and prepares us at the same rate and block size.
        auto fake = std::make_unique<EffectWithAPrepareHook>();
        // Runs from within host, further down in the same pass of the loop, so the captured
        // reference to c is still valid.
        fake->whilePreparing = [this, &c] {
            layOut (Set::stereo(), c.after);
            prepare();
        };

        auto& effect = host (std::move (fake));
        ASSERT_TRUE (processor.instanceReady.load());

        fill (32, 0);
        processor.processBlock (buffer, midi);
        ASSERT_EQ (effect.numCalls(), 1) << "the effect runs instead of leaving the audio dry";
        EXPECT_EQ (effect.call (0).numChannels, c.viewChannels);
        // Turned off: 2 * 1 = 2. Turned on: 2 + 0.25 + 4 * 0.125 = 2.75.
        EXPECT_EQ (buffer.getSample (0, 0), c.output);
    }
}

TEST_F (EffectRoad, RunsTheEffectInPlaceEvery32SamplesWithoutMidi)
{
    prepare();
    auto& fake = host (std::make_unique<FakeEffect>());

    fill (100, 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // Sample 40 falls inside the second slice: the event must neither reach the effect nor cut
    // that slice short.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10), 40);
    const auto* hostMemory = buffer.getReadPointer (0);
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty());
    ASSERT_EQ (fake.numCalls(), 4);

    // 100 samples make slices of 32, 32, 32 and 4. They point into the host's own buffer at
    // offsets 0, 32, 64 and 96.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (fake.call (k).numSamples, k < 3 ? 32 : 4) << k;
        EXPECT_EQ (fake.call (k).numChannels, 4) << k;
        EXPECT_EQ (fake.call (k).numEvents, 0) << k;
        EXPECT_EQ (fake.call (k).memory[0], hostMemory + 32 * k) << k;
    }

    for (int i = 0; i < 100; ++i)
    {
        // 0.75 is 0.25 + 4 * 0.125, so sample 99 on the left is 2 * 100 + 0.75 = 200.75. A gap or
        // an overlap between slices would break this run of values.
        ASSERT_EQ (buffer.getSample (0, i), 2.0f * input (0, i) + 0.75f) << i;
        ASSERT_EQ (buffer.getSample (1, i), 2.0f * input (1, i) + 0.75f) << i;
        ASSERT_EQ (buffer.getSample (2, i), 0.25f) << i;
        ASSERT_EQ (buffer.getSample (3, i), 0.125f) << i;
    }
}

TEST_F (EffectRoad, AClosedRoadLeavesTheInputAsItCame)
{
    prepare();

    enum class Closed { noInstance, notReady, lockBusy, preparePending };

    for (auto closed : { Closed::noInstance, Closed::notReady, Closed::lockBusy, Closed::preparePending })
    {
        SCOPED_TRACE ((int) closed);
        processor.releaseInstance (true);
        FakeEffect* fake = nullptr;

        if (closed != Closed::noInstance)
            fake = &host (std::make_unique<FakeEffect>());

        // Set after host, so that it overrides what adoption left. For noInstance the flag is
        // true, so the missing instance has to be noticed on its own.
        processor.instanceReady = closed != Closed::notReady;
        processor.hostedPreparePending = closed == Closed::preparePending;

        fill (64, 0);
        const auto before = buffer;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        {
            // Held by this same thread. SpinLock is not re-entrant, so processBlock can return
            // only if it tries the lock and gives up instead of waiting. The scope ends the hold
            // before the next round releases the instance.
            std::optional<juce::SpinLock::ScopedLockType> busy;

            if (closed == Closed::lockBusy)
                busy.emplace (processor.processLock);

            processor.processBlock (buffer, midi);
        }

        // Cleared so that the pending state does not outlast its own round.
        processor.hostedPreparePending = false;
        EXPECT_TRUE (midi.isEmpty());

        if (fake != nullptr)
        {
            EXPECT_EQ (fake->numCalls(), 0);
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (c, i), before.getSample (c, i)) << c << " " << i;
    }
}

//==============================================================================
/** One block of a bypass sequence. */
struct Step
{
    // The busy kinds hold processLock around the call, and notReady clears instanceReady for one
    // processed block. prepared only calls prepare; it handles no audio and ignores numSamples.
    enum Kind { processed, bypassed, busyBypassed, busyProcessed, notReady, prepared } kind;
    int numSamples;
};

/** Runs the steps and checks every bypassed output sample against the dry input of
    `latency` samples earlier, counting only the samples of blocks that held the
    lock (a busy block neither feeds the delay line nor advances it). */
void runBypassSequence (EffectRoad& road, int latency, const std::vector<Step>& steps)
{
    // The index is the time of the delay line, which falls behind the stream time t with each busy
    // block.
    std::vector<std::array<float, 2>> fed; // dry samples that went through the delay line
    juce::int64 t = 0;

    for (size_t b = 0; b < steps.size(); ++b)
    {
        const auto& step = steps[b];

        if (step.kind == Step::prepared)
        {
            // Preparing empties the delay line, so the model forgets its history too, and a bypass
            // right afterwards begins with silence. t runs on, so a sample left over from before
            // would show as a wrong value.
            road.prepare();
            fed.clear();
            continue;
        }

        road.fill (step.numSamples, t);
        road.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        const auto dry = road.buffer;
        const auto busy = step.kind == Step::busyBypassed || step.kind == Step::busyProcessed;
        const auto bypass = step.kind == Step::bypassed || step.kind == Step::busyBypassed;

        {
            std::optional<juce::SpinLock::ScopedLockType> lock;

            if (busy)
                lock.emplace (road.processor.processLock);

            // A closed road still feeds the delay line.
            road.processor.instanceReady = step.kind != Step::notReady;

            if (bypass)
                road.processor.processBlockBypassed (road.buffer, road.midi);
            else
                road.processor.processBlock (road.buffer, road.midi);

            road.processor.instanceReady = true;
        }

        EXPECT_TRUE (road.midi.isEmpty()) << "block " << b;
        const auto mains = road.mainChannels();
        // Taken before this block is appended: the delay-line time of its first sample.
        const auto first = (juce::int64) fed.size();

        // Has to come before the check: in a block longer than the latency, the later outputs come
        // from the block's own input. For a mono main the second entry is a filler that the check
        // does not read.
        for (int i = 0; i < step.numSamples && ! busy; ++i)
            fed.push_back ({ dry.getSample (0, i), mains > 1 ? dry.getSample (1, i) : 0.0f });

        // The output of processed blocks is not compared here; they matter through what they feed
        // into the delay line.
        if (bypass)
            for (int c = 0; c < road.buffer.getNumChannels(); ++c)
                for (int i = 0; i < step.numSamples; ++i)
                {
                    // Remains the plain input for side-chain channels, for busy blocks and for a
                    // latency of 0.
                    auto expected = dry.getSample (c, i);

                    if (! busy && c < mains && latency > 0)
                    {
                        // With latency 5 and blocks of 3, 7 and 3 samples, the third has first =
                        // 10, so its sample 0 expects fed[5], which is 6 on the left. In the first
                        // block j starts at -5, before any input, hence silence.
                        const auto j = first + i - latency;
                        expected = j >= 0 ? fed[(size_t) j][(size_t) c] : 0.0f;
                    }

                    ASSERT_EQ (road.buffer.getSample (c, i), expected)
                        << "latency " << latency << ", block " << b << ", channel " << c << ", sample " << i;
                }

        // Moves on after busy blocks as well, so their samples are simply absent from the delayed
        // signal.
        t += step.numSamples;
    }
}

TEST_F (EffectRoad, BypassContinuesTheDrySignalDelayedByTheReportedLatency)
{
    // Blocks shorter and longer than the latency, a switch to bypass and back, busy
    // blocks of both kinds, a block with the road closed, and a bypass that starts
    // right after a prepare.
    const std::vector<Step> steps {
        { Step::bypassed, 3 },      { Step::processed, 7 },     { Step::bypassed, 3 },   { Step::bypassed, 12 },
        { Step::processed, 40 },    { Step::bypassed, 1 },      { Step::bypassed, 70 },  { Step::busyBypassed, 9 },
        { Step::bypassed, 20 },     { Step::busyProcessed, 6 }, { Step::processed, 5 },  { Step::bypassed, 33 },
        { Step::notReady, 30 },     { Step::bypassed, 40 },
        { Step::prepared, 0 },      { Step::bypassed, 2 },      { Step::bypassed, 100 }, { Step::processed, 64 },
        { Step::bypassed, 64 },
    };

    // No delay at all, one shorter than a slice, and one that can reach back over several blocks.
    for (const auto latency : { 0, 5, 64 })
    {
        SCOPED_TRACE (latency);
        processor.releaseInstance (true);
        prepare();
        host (std::make_unique<FakeEffect> (Set::stereo(), Set::stereo(), true, latency));
        ASSERT_EQ (processor.getLatencySamples(), latency);
        ASSERT_EQ (processor.bypassDelay.getNumSamples(), latency);

        runBypassSequence (*this, latency, steps);
    }
}

TEST_F (EffectRoad, AMonoMainBusProcessesAndDelaysChannelZeroOnly)
{
    layOut (Set::mono(), Set::stereo());
    prepare();
    auto& fake = host (std::make_unique<FakeEffect> (Set::mono(), Set::stereo(), true, 4));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 3);

    fill (32, 0);
    processor.processBlock (buffer, midi);
    ASSERT_EQ (fake.numCalls(), 1);
    EXPECT_EQ (fake.call (0).numChannels, 3);
    // There is one main channel, so the side chain begins at channel 1 of the view.
    EXPECT_EQ (fake.call (0).first[1], 0.25f);
    EXPECT_EQ (fake.call (0).first[2], 0.125f);
    // 2 * 1 + 0.25 + 4 * 0.125 = 2.75. The fake reports a latency of 4 but answers at once, so
    // sample 0 already holds its result.
    EXPECT_EQ (buffer.getSample (0, 0), 2.0f + 0.25f + 0.5f);

    // Begins with prepared because the block above has already fed the delay line, which
    // runBypassSequence does not know about. The last step has first = 12, so its sample 0 expects
    // fed[8], value 9.
    const std::vector<Step> steps { { Step::prepared, 0 }, { Step::bypassed, 3 }, { Step::processed, 9 },
                                    { Step::bypassed, 10 } };
    runBypassSequence (*this, 4, steps);
}

//==============================================================================
TEST_F (EffectRoad, NeitherTheRoadNorTheBypassAllocates)
{
    prepare();
    // Stereo into a mono side chain, with a latency: mixing down and the delay line are both part
    // of what is measured.
    auto& fake = host (std::make_unique<FakeEffect> (Set::stereo(), Set::mono(), true, 64));
    // Restarts the fade that host cut short, so that fading is measured too.
    processor.fadeRemaining = processor.fadeLength;

    // Sized for the largest block up front; the setSize calls in the loop then reuse this memory.
    juce::AudioBuffer<float> audio (4, 512);
    midi.ensureSize (4096);
    // Summed over the blocks and checked after the loop, because reporting a failure can itself
    // allocate.
    std::size_t allocated = 0, freed = 0;
    const int sizes[] = { 512, 100, 37, 512, 1, 256, 77, 512 };

    enum class Mode { open, bypassed, lockBusy, bypassedBusy };
    const Mode modes[] = { Mode::open,     Mode::bypassed,     Mode::open, Mode::lockBusy,
                           Mode::bypassed, Mode::bypassedBusy, Mode::open, Mode::bypassed };

    for (int b = 0; b < 8; ++b)
    {
        audio.setSize (4, sizes[b], false, false, true);

        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.1f * (float) (c + 1), sizes[b]);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        std::optional<juce::SpinLock::ScopedLockType> busy;

        if (modes[b] == Mode::lockBusy || modes[b] == Mode::bypassedBusy)
            busy.emplace (processor.processLock);

        // Created after the buffer, the note and the lock are set up, so that their cost is not
        // counted against the processor.
        AllocationCounter guard;

        if (modes[b] == Mode::bypassed || modes[b] == Mode::bypassedBusy)
            processor.processBlockBypassed (audio, midi);
        else
            processor.processBlock (audio, midi);

        allocated += guard.allocations();
        freed += guard.frees();
    }

    EXPECT_EQ (allocated, 0u);
    EXPECT_EQ (freed, 0u);
    // A count of zero allocations would mean little if the effect had not run. The open blocks of
    // 512, 37 and 77 samples make 16 + 2 + 3 = 21 slices.
    EXPECT_GT (fake.numCalls(), 20) << "the effect really ran";
    EXPECT_EQ (fake.call (0).numChannels, 3) << "with the side chain mixed down";
}

} // namespace
} // namespace veltra::test
