#include "ProcessorFixture.h"

#include <functional>
#include <thread>

namespace veltra::test
{
namespace
{

using AudioRoad = ProcessorTest;

//==============================================================================
TEST_F (AudioRoad, SubBlocksSeeTheHostPlayHeadShiftedByTheirOffset)
{
    struct Case
    {
        bool playing;
        double tempo;   // the host's
        double ppqStep; // quarter notes per sample the hosted plug-in should see
    };

    // An unusable host tempo moves the hosted plug-in at the layers' 120 bpm, never
    // to a non-finite or earlier position.
    const auto perSample = [] (double bpm) { return bpm / 60.0 / 48000.0; };
    const Case cases[] = {
        { true, 90.0, perSample (90.0) },
        { false, 90.0, 0.0 },
        { true, std::numeric_limits<double>::quiet_NaN(), perSample (120.0) },
        { true, std::numeric_limits<double>::infinity(), perSample (120.0) },
        { true, 0.0, perSample (120.0) },
        { true, -60.0, perSample (120.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.playing ? "playing" : "stopped") + " at " + std::to_string (c.tempo));
        auto& fake = host();
        // Makes the output count up sample by sample, so a gap, an overlap or a swap between
        // sub-blocks shows below. Sample 0 is 0.25 left and -0.5 right.
        fake.countSamples = true;

        auto info = transportAt (8.0, c.playing, c.tempo, 3, 4);
        info.setTimeInSamples (48000);
        info.setTimeInSeconds (1.0);
        info.setBarCount (3);
        playHead.position = info;

        run (100);

        ASSERT_EQ (fake.numCalls(), 4);
        const int offsets[] = { 0, 32, 64, 96 };
        const int sizes[] = { 32, 32, 32, 4 };

        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE (k);
            const auto& call = fake.call (k);
            const auto off = offsets[k];
            EXPECT_EQ (call.numSamples, sizes[k]);
            ASSERT_TRUE (call.hadPlayHead);
            ASSERT_TRUE (call.position.hasValue());
            EXPECT_EQ (*call.position->getTimeInSamples(), 48000 + off);
            EXPECT_DOUBLE_EQ (*call.position->getTimeInSeconds(), 1.0 + off / 48000.0);
            // At 90 bpm, 32 samples are 32 * 90 / 60 / 48000 = 0.001 quarter notes, so the second
            // sub-block sees 8.001. While stopped the step is 0 and all four see 8.0, although the
            // time in samples still moves on.
            EXPECT_DOUBLE_EQ (*call.position->getPpqPosition(), 8.0 + off * c.ppqStep);
            // NaN is not equal to itself, so that case is let through; an infinite tempo compares
            // as usual.
            EXPECT_TRUE (*call.position->getBpm() == c.tempo || std::isnan (c.tempo))
                << "the host's own tempo is passed on";
            EXPECT_EQ (call.position->getTimeSignature()->numerator, 3);
            EXPECT_EQ (*call.position->getBarCount(), 3);
            EXPECT_EQ (call.position->getIsPlaying(), c.playing);
        }

        // Each sub-block's output lands at its own offset: the samples count up without a gap.
        for (int s = 0; s < 100; ++s)
        {
            ASSERT_FLOAT_EQ (buffer.getSample (0, s), (float) (s + 1) * 0.25f) << s;
            ASSERT_FLOAT_EQ (buffer.getSample (1, s), (float) (s + 1) * -0.5f) << s;
        }

        EXPECT_EQ (processor.instance->getPlayHead(), nullptr) << "outside a block the hosted plug-in has no play head";
    }
}

TEST_F (AudioRoad, MidiReachesTheSubBlockHoldingItsPosition)
{
    auto& fake = host();
    playHead.position = transportAt (0.0, true);

    juce::MidiBuffer midi;
    // The positions lie on both sides of a sub-block edge: 31 is the last sample of the first
    // sub-block, 32 the first of the second. Each arrives relative to its sub-block, so 70 becomes
    // 70 - 64 = 6.
    const int positions[] = { 0, 31, 32, 63, 70, 99 };

    for (int i = 0; i < 6; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), positions[i]);

    run (100, midi);

    ASSERT_EQ (fake.numCalls(), 4);

    struct Expected
    {
        int call, position, note;
    };

    const Expected expected[] = { { 0, 0, 60 }, { 0, 31, 61 }, { 1, 0, 62 }, { 1, 31, 63 }, { 2, 6, 64 }, { 3, 3, 65 } };
    // Counts the events already matched in each call, so the table is read in order and the loop
    // at the end can find events that were added or sent twice.
    int seen[4] = {};

    for (const auto& e : expected)
    {
        const auto& call = fake.call (e.call);
        ASSERT_LT (seen[e.call], call.numEvents) << "note " << e.note;
        const auto& event = call.events[(size_t) seen[e.call]++];
        EXPECT_EQ (event.position, e.position) << "note " << e.note;
        EXPECT_EQ (event.bytes[1], e.note);
    }

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (fake.call (k).numEvents, seen[k]) << "sub-block " << k;

    EXPECT_TRUE (midi.isEmpty()) << "the instrument deliverable outputs no MIDI";
}

TEST_F (AudioRoad, ChannelsAreConvertedBetweenSidechainInstrumentAndOutput)
{
    struct Case
    {
        const char* name;
        int fakeInputs, fakeOutputs;
        float expectedIn0, expectedIn1; // what the instrument's input receives
        float expectedLeft, expectedRight;
    };

    // The sidechain carries 0.2 left and 0.6 right; the instrument writes 0.25 / -0.5.
    const Case cases[] = {
        { "stereo in, stereo out", 2, 2, 0.2f, 0.6f, 0.25f, -0.5f },
        { "mono in averages the sidechain", 1, 2, 0.4f, 0.0f, 0.25f, -0.5f },
        { "mono out is duplicated", 2, 1, 0.2f, 0.6f, 0.25f, 0.25f },
        { "mono in, mono out", 1, 1, 0.4f, 0.0f, 0.25f, 0.25f },
        { "no input bus", 0, 2, 0.0f, 0.0f, 0.25f, -0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& fake = host (std::make_unique<FakeInstrument> (c.fakeInputs, c.fakeOutputs));
        ASSERT_TRUE (processor.instanceReady.load());
        ASSERT_EQ (fake.getTotalNumInputChannels(), c.fakeInputs);
        ASSERT_EQ (fake.getTotalNumOutputChannels(), c.fakeOutputs);

        juce::MidiBuffer midi;
        // The last two arguments fill the sidechain. A mono instrument gets their mean, (0.2 +
        // 0.6) / 2 = 0.4.
        run (64, midi, 0.2f, 0.6f);

        ASSERT_EQ (fake.numCalls(), 2);

        for (int k = 0; k < 2; ++k)
        {
            EXPECT_FLOAT_EQ (fake.call (k).input[0], c.expectedIn0);

            if (c.fakeInputs == 2)
            {
                EXPECT_FLOAT_EQ (fake.call (k).input[1], c.expectedIn1);
            }
        }

        for (int s = 0; s < 64; ++s)
        {
            // Compared exactly: no fade is running here, so the levels must come through without
            // any gain.
            ASSERT_EQ (buffer.getSample (0, s), c.expectedLeft) << s;
            ASSERT_EQ (buffer.getSample (1, s), c.expectedRight) << s;
        }
    }
}

TEST_F (AudioRoad, FadeInRampsOverTenMillisecondsAcrossBlocks)
{
    // At 44.1 kHz ten milliseconds are 441 samples, which is not a multiple of the block or
    // sub-block size, so the fade has to end inside both.
    prepare (44100.0, 256);
    auto& fake = host (std::make_unique<FakeInstrument>(), {}, true);
    fake.levels = { 1.0f, 1.0f };
    ASSERT_EQ (processor.fadeLength, 441);
    ASSERT_EQ (processor.fadeRemaining.load(), 441);

    run (256);

    for (int s = 0; s < 256; ++s)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (buffer.getSample (ch, s), s / 441.0, 1.0e-6) << "first block, sample " << s;

    EXPECT_EQ (buffer.getSample (0, 0), 0.0f) << "the first faded sample is multiplied by 0";
    // The rest is carried over to the next block: 441 - 256 = 185.
    EXPECT_EQ (processor.fadeRemaining.load(), 185);

    run (256);

    // The ramp goes on where the last block stopped. At s 184 the gain is 440 / 441, and from s
    // 185 it is 1.
    for (int s = 0; s < 256; ++s)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (buffer.getSample (ch, s), s < 185 ? (256 + s) / 441.0 : 1.0, 1.0e-6) << "second block, sample " << s;

    EXPECT_EQ (processor.fadeRemaining.load(), 0);

    run (256);

    for (int s = 0; s < 256; ++s)
        ASSERT_EQ (buffer.getSample (0, s), 1.0f) << "third block, sample " << s;
}

//==============================================================================
TEST_F (AudioRoad, ClosedRoadIsSilentButStillFollowsTheTransport)
{
    // Three states in which processBlock may not touch an instrument: there is none, processLock
    // is held elsewhere, or instanceReady is false.
    enum class Closed { noInstance, processLockBusy, notReady };

    for (const auto closed : { Closed::noInstance, Closed::processLockBusy, Closed::notReady })
    {
        SCOPED_TRACE ((int) closed);
        FakeInstrument* fake = nullptr;

        if (closed == Closed::noInstance)
            processor.releaseInstance (true);
        else
            fake = &host ({ "0" });

        if (closed == Closed::notReady)
            processor.instanceReady = false;

        setCells (0, { sawCell (0.0f, 1.0f) });
        // Set to values the play head does not deliver, so the checks below can only pass if this
        // closed block read the transport.
        processor.bpm = 1.0;
        processor.hostPpqKnown = false;
        playHead.position = transportAt (2.0, false, 100.0, 3, 4); // one bar of 3/4: phase 2/3

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        const auto writesBefore = fake != nullptr ? fake->parameter (0).writes.load() : 0;

        if (closed == Closed::processLockBusy)
        {
            // SpinLock is not re-entrant and is held by this same thread. The block has to try the
            // lock and go on; waiting for it would hang here.
            const juce::SpinLock::ScopedLockType busy (processor.processLock);
            // The input is not silent, so the silence below proves that the buffer was cleared.
            run (100, midi, 0.3f, -0.3f);
        }
        else
        {
            run (100, midi, 0.3f, -0.3f);
        }

        EXPECT_TRUE (bufferIsSilent());
        EXPECT_TRUE (midi.isEmpty());

        if (fake != nullptr)
        {
            EXPECT_EQ (fake->numCalls(), 0);
            EXPECT_EQ (fake->parameter (0).writes.load(), writesBefore) << "no target moves while the road is closed";
        }

        EXPECT_EQ (processor.bpm.load(), 100.0);
        EXPECT_EQ (processor.numerator.load(), 3);
        EXPECT_EQ (processor.denominator.load(), 4);
        EXPECT_TRUE (processor.hostPpqKnown.load());
        EXPECT_EQ (processor.lastHostPpq.load(), 2.0);
        EXPECT_FLOAT_EQ (processor.displayPhase[0].load(), 2.0f / 3.0f);
        EXPECT_EQ (processor.displayState[0].load(), 1);
        // The saw from 0 to 1 gives the phase as its value. The layer is still evaluated; only the
        // write to the target is left out.
        EXPECT_FLOAT_EQ (processor.layers[0].lastValue, 2.0f / 3.0f);
    }
}

//==============================================================================
TEST_F (AudioRoad, TargetsAreWrittenEverySubBlock)
{
    auto& fake = host ({ "0" });
    setCells (0, { sawCell (0.0f, 1.0f) });
    setRaw ("length", 0, 3.0f); // "1/4 bar": one quarter note at 4/4
    setRaw ("min", 0, 0.2f);
    setRaw ("max", 0, 0.6f);
    playHead.position = transportAt (0.0, true, 120.0); // 1/24000 quarter note per sample at 48 kHz

    run (512);

    ASSERT_EQ (fake.numCalls(), 16);

    // Each call sees the value for the start of its sub-block. The last one starts at sample 480,
    // a phase of 480 / 24000 = 0.02, and gives 0.2 + 0.4 * 0.02 = 0.208.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR (fake.call (k).parameters[0], 0.2 + 0.4 * (k * 32 / 24000.0), 1.0e-6) << "sub-block " << k;

    // One sub-block moves the value by about 0.0005, far above the smallest change that is
    // written, so none of the 16 is skipped.
    EXPECT_EQ (fake.parameter (0).writes.load(), 16);
    EXPECT_EQ (fake.parameter (1).writes.load(), 0) << "a parameter no layer drives stays untouched";
}

TEST_F (AudioRoad, TargetIsWrittenOnlyWhenItMovedByMoreThanATenMillionth)
{
    struct Case
    {
        float startingValue;
        int expectedWrites;
    };

    // A hold cell of 0.1 against a target that already sits near 0.1.
    const Case cases[] = { { 0.1f + 5.0e-8f, 0 }, { 0.1f + 2.0e-7f, 1 }, { 0.1f - 2.0e-7f, 1 }, { 0.1f, 0 } };

    // A distance of 5e-8 is below the limit of 1e-7 and is left alone; 2e-7 on either side is
    // above it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.startingValue - 0.1f);
        auto& fake = host ({ "0" });
        setCells (0, { holdCell (0.1f) });
        fake.parameter (0).set (c.startingValue);
        // Cleared after set, so that only writes by the processor are counted. 256 samples are 8
        // sub-blocks, yet one write is enough: after it the target already has the value.
        fake.parameter (0).writes = 0;

        run (256);

        EXPECT_EQ (fake.parameter (0).writes.load(), c.expectedWrites);
        EXPECT_NEAR (fake.parameter (0).value(), 0.1f, 2.5e-7f);
    }
}

//==============================================================================
TEST_F (AudioRoad, MissingOrUnusableTransportValuesFallBack)
{
    struct Case
    {
        const char* name;
        std::function<void (TestPlayHead&, juce::AudioProcessor&)> setUp;
        double bpm;
        int numerator, denominator;
        bool ppqKnown;
        bool hostedPlayHead;
        double phase; // of a 4/4-bar layer (or 3 quarter notes at 3/4) after a 512-sample block
    };

    // Starts from a usable transport and changes one part of it, so a case shows the fallback of
    // that part alone.
    const auto with = [] (std::function<void (PositionInfo&)> change) {
        return [change] (TestPlayHead& head, juce::AudioProcessor&) {
            auto info = transportAt (1.0, true, 120.0, 4, 4);
            change (info);
            head.position = info;
        };
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // The display shows the last sub-block, which starts at sample 15 * 32 = 480. At 120 bpm that
    // is 0.02 quarter notes, so the plain case ends at (1 + 0.02) / 4 = 0.255.
    const auto lastSubBlock = 480.0 / 24000.0; // quarter notes at 120 bpm, 48 kHz

    // An unusable value falls back by itself and leaves the others as the host gave them: tempo to
    // 120, the time signature to 4/4, the position to a count from 0 within the block. A numerator
    // of 1000 is still accepted, 1001 is not. At tempo 60 the last sub-block lies only 0.01
    // quarter notes on. Without any position the phase stays at 0 and the hosted plug-in is given
    // no play head.
    const Case cases[] = {
        { "no play head", [] (TestPlayHead&, juce::AudioProcessor& p) { p.setPlayHead (nullptr); }, 120.0, 4, 4, false, false, 0.0 },
        { "no position", [] (TestPlayHead& h, juce::AudioProcessor&) { h.position = {}; }, 120.0, 4, 4, false, false, 0.0 },
        { "plain", with ([] (PositionInfo&) {}), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "time signature 0/4", with ([] (PositionInfo& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 }); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "time signature 3/0", with ([] (PositionInfo& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 0 }); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "time signature 3/4", with ([] (PositionInfo& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 }); }), 120.0, 3, 4, true, true, (1.0 + lastSubBlock) / 3.0 },
        { "time signature 1000/4", with ([] (PositionInfo& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 1000, 4 }); }), 120.0, 1000, 4, true, true, (1.0 + lastSubBlock) / 1000.0 },
        { "time signature 1001/4", with ([] (PositionInfo& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 1001, 4 }); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "time signature (2^31-1)/4", with ([] (PositionInfo& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { std::numeric_limits<int>::max(), 4 }); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "no time signature", with ([] (PositionInfo& i) { i.setTimeSignature ({}); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "NaN position", with ([nan] (PositionInfo& i) { i.setPpqPosition (nan); }), 120.0, 4, 4, false, true, lastSubBlock / 4.0 },
        { "infinite position", with ([inf] (PositionInfo& i) { i.setPpqPosition (inf); }), 120.0, 4, 4, false, true, lastSubBlock / 4.0 },
        { "-infinite position", with ([inf] (PositionInfo& i) { i.setPpqPosition (-inf); }), 120.0, 4, 4, false, true, lastSubBlock / 4.0 },
        { "no quarter-note position", with ([] (PositionInfo& i) { i.setPpqPosition ({}); }), 120.0, 4, 4, false, true, lastSubBlock / 4.0 },
        { "NaN tempo", with ([nan] (PositionInfo& i) { i.setBpm (nan); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "infinite tempo", with ([inf] (PositionInfo& i) { i.setBpm (inf); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "zero tempo", with ([] (PositionInfo& i) { i.setBpm (0.0); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "negative tempo", with ([] (PositionInfo& i) { i.setBpm (-60.0); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "no tempo", with ([] (PositionInfo& i) { i.setBpm ({}); }), 120.0, 4, 4, true, true, (1.0 + lastSubBlock) / 4.0 },
        { "tempo 60", with ([] (PositionInfo& i) { i.setBpm (60.0); }), 60.0, 4, 4, true, true, (1.0 + lastSubBlock / 2.0) / 4.0 },
        { "stopped", with ([] (PositionInfo& i) { i.setIsPlaying (false); }), 120.0, 4, 4, true, true, 1.0 / 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& fake = host();
        // An earlier case may have detached the play head.
        processor.setPlayHead (&playHead);
        // Tempo and time signature start at values no case expects, so a leftover cannot pass. The
        // -5 in lastHostPpq has to survive where the position is unusable.
        processor.bpm = 1.0;
        processor.numerator = 7;
        processor.denominator = 7;
        processor.hostPpqKnown = false;
        processor.lastHostPpq = -5.0;
        c.setUp (playHead, processor);

        run (512);

        EXPECT_EQ (processor.bpm.load(), c.bpm);
        EXPECT_EQ (processor.numerator.load(), c.numerator);
        EXPECT_EQ (processor.denominator.load(), c.denominator);
        EXPECT_EQ (processor.hostPpqKnown.load(), c.ppqKnown);
        EXPECT_EQ (processor.lastHostPpq.load(), c.ppqKnown ? 1.0 : -5.0);
        EXPECT_NEAR (processor.displayPhase[0].load(), c.phase, 1.0e-6);
        EXPECT_EQ (processor.displayState[0].load(), 1);
        ASSERT_EQ (fake.numCalls(), 16);
        EXPECT_EQ (fake.call (15).hadPlayHead, c.hostedPlayHead);
    }
}

TEST_F (AudioRoad, LayerLengthFollowsTheChoiceAndTheTimeSignature)
{
    struct Case
    {
        const char* name;
        float choice;
        int custom;
        int numerator, denominator;
        double quarterNotes;
    };

    // A bar has numerator * 4 / denominator quarter notes, so two bars of 6/8 are 2 * 3 = 6.
    // Choice 13 takes the number of bars from customBars, three bars of 6/8 being 9; with the
    // other choices the 16 there has no effect.
    const Case cases[] = {
        { "1 bar at 4/4", 5, 16, 4, 4, 4.0 },
        { "2 bars at 4/4", 6, 16, 4, 4, 8.0 },
        { "2 bars at 6/8", 6, 16, 6, 8, 6.0 },
        { "1/32 bar at 4/4", 0, 16, 4, 4, 0.125 },
        { "8 bars at 7/4", 12, 16, 7, 4, 56.0 },
        { "custom 3 at 4/4", 13, 3, 4, 4, 12.0 },
        { "custom 3 at 6/8", 13, 3, 6, 8, 9.0 },
        { "custom 256 at 4/4", 13, 256, 4, 4, 1024.0 },
    };

    // Lies past the end of the shortest length: at 0.125 quarter notes eight rounds are over,
    // 0.0625 remain and the phase is 0.5. In the longer cases the layer is still in its first
    // round.
    const auto ppq = 1.0625;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRaw ("length", 1, c.choice);
        processor.customBars[1] = c.custom;
        playHead.position = transportAt (ppq, false, 120.0, c.numerator, c.denominator);

        run (64);

        EXPECT_NEAR (processor.displayPhase[1].load(), std::fmod (ppq, c.quarterNotes) / c.quarterNotes, 1.0e-6);
        EXPECT_EQ (processor.displayState[1].load(), 1);
    }
}

TEST_F (AudioRoad, LoopAndOneShotStates)
{
    struct Case
    {
        const char* name;
        bool oneShot;
        double start, ppq;
        int state;
        float phase, value;
    };

    // One bar of 4/4; the first cell rises 0.1 -> 0.3, the second 0.6 -> 0.9.
    const Case cases[] = {
        { "loop, playing", false, 0.0, 1.0, 1, 0.25f, 0.2f },
        { "loop, second round", false, 0.0, 5.0, 1, 0.25f, 0.2f },
        { "one shot, playing", true, 0.0, 1.0, 1, 0.25f, 0.2f },
        { "one shot, at its end", true, 0.0, 4.0, 2, 1.0f, 0.9f },
        { "one shot, past its end", true, 0.0, 5.0, 2, 1.0f, 0.9f },
        { "one shot, before its start", true, 4.0, 2.0, 0, 0.0f, 0.1f },
        { "loop, before its start", false, 4.0, 2.0, 0, 0.0f, 0.1f },
        { "one shot, from a later start", true, 4.0, 7.0, 1, 0.75f, 0.75f },
    };

    auto& fake = host ({ "0" });
    // Two cells split the bar into halves. Phase 0.25 is the middle of the first, 0.1 + 0.5 * 0.2
    // = 0.2; phase 0.75 is the middle of the second, 0.6 + 0.5 * 0.3 = 0.75.
    setCells (0, { sawCell (0.1f, 0.3f), sawCell (0.6f, 0.9f) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRaw ("oneShot", 0, c.oneShot ? 1.0f : 0.0f);
        processor.setStart (0, c.start);
        playHead.position = transportAt (c.ppq);

        run (64);

        // State 0 means not started, 1 running and 2 finished. Before the start the layer rests at
        // phase 0, after a one shot at phase 1 with the end value of the last cell. A loop past
        // its end goes on in state 1.
        EXPECT_EQ (processor.displayState[0].load(), c.state);
        EXPECT_FLOAT_EQ (processor.displayPhase[0].load(), c.phase);
        EXPECT_NEAR (fake.parameter (0).value(), c.value, 1.0e-6f) << "the layer writes its value in every state";
    }
}

TEST_F (AudioRoad, MinAboveMaxMapsIntoTheRangeWithoutInverting)
{
    auto& fake = host ({ "0" });
    setCells (0, { sawCell (0.0f, 1.0f) });

    // From a host thread the bounds stay crossed until the message thread runs the update.
    std::thread automation ([this] {
        setRaw ("max", 0, 0.2f);
        setRaw ("min", 0, 0.8f);
    });
    automation.join();
    // Makes sure the bounds are still crossed; had an update put them in order already, the loop
    // below would prove nothing.
    ASSERT_EQ (raw ("min", 0), 0.8f);
    ASSERT_EQ (raw ("max", 0), 0.2f);

    // The smaller bound serves as the bottom: phase 0 gives 0.2 and phase 0.75 gives 0.2 + 0.75 *
    // 0.6 = 0.65. An inverted range would give 0.8 and 0.35.
    for (const auto& [ppq, expected] : { std::pair { 0.0, 0.2f }, std::pair { 3.0, 0.65f } })
    {
        playHead.position = transportAt (ppq);
        run (32);
        EXPECT_NEAR (fake.parameter (0).value(), expected, 1.0e-6f) << "at " << ppq;
    }
}

TEST_F (AudioRoad, BusyPatternLockKeepsThePreviousValueWhilePhasesMoveOn)
{
    auto& fake = host ({ "0" });
    setCells (0, { sawCell (0.0f, 1.0f) });
    playHead.position = transportAt (1.0);
    run (64);
    ASSERT_NEAR (fake.parameter (0).value(), 0.25f, 1.0e-6f);

    playHead.position = transportAt (3.0);
    setRaw ("max", 0, 0.5f);

    {
        const juce::SpinLock::ScopedLockType busy (processor.patternLock);
        run (64);
    }

    EXPECT_NEAR (fake.parameter (0).value(), 0.125f, 1.0e-6f) << "the kept value, scaled into the new range";
    // lastValue is kept before scaling, in 0..1. That is why the kept 0.25 gives 0.25 * 0.5 =
    // 0.125 in the new range.
    EXPECT_EQ (processor.layers[0].lastValue, 0.25f);
    EXPECT_FLOAT_EQ (processor.displayPhase[0].load(), 0.75f);
    EXPECT_EQ (fake.numCalls(), 4) << "the instrument still plays";

    // With the lock free the pattern is read again: 0.75 * 0.5 = 0.375.
    run (64);
    EXPECT_NEAR (fake.parameter (0).value(), 0.375f, 1.0e-6f);
}

TEST_F (AudioRoad, ZeroSampleBlockRunsNoSubBlock)
{
    auto& fake = host ({ "0" });
    setCells (0, { sawCell (0.0f, 1.0f) });
    playHead.position = transportAt (1.0);
    run (64);
    ASSERT_EQ (processor.displayState[0].load(), 1);
    ASSERT_FLOAT_EQ (processor.displayPhase[0].load(), 0.25f);

    // A sub-block that ran by mistake would now bring 0.9 to the target and to lastValue.
    setCells (0, { holdCell (0.9f) });
    fake.forgetCalls();
    const auto writes = fake.parameter (0).writes.load();
    const auto lastValue = processor.layers[0].lastValue;

    run (0);

    EXPECT_EQ (fake.numCalls(), 0);
    EXPECT_EQ (fake.parameter (0).writes.load(), writes);
    // An empty block leaves the display at phase 0 and state 0, while lastValue stays.
    EXPECT_EQ (processor.displayPhase[0].load(), 0.0f);
    EXPECT_EQ (processor.displayState[0].load(), 0);
    EXPECT_EQ (processor.layers[0].lastValue, lastValue);
}

TEST_F (AudioRoad, BypassedBlocksAreSilentAndMoveNoTarget)
{
    auto& fake = host ({ "0" });
    setCells (0, { sawCell (0.0f, 1.0f) });
    playHead.position = transportAt (1.0, true);
    run (64);
    const auto writes = fake.parameter (0).writes.load();
    const auto value = fake.parameter (0).value();
    const auto phase = processor.displayPhase[0].load();
    fake.forgetCalls();

    // Pattern, position and input all change, so it would show if the bypassed block evaluated the
    // layers or passed audio on.
    setCells (0, { holdCell (0.9f) });
    playHead.position = transportAt (2.5, true);
    buffer.setSize (2, 64);
    buffer.applyGain (0.0f);
    buffer.setSample (0, 3, 0.7f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 5);

    processor.processBlockBypassed (buffer, midi);

    EXPECT_TRUE (bufferIsSilent());
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (fake.numCalls(), 0);
    EXPECT_EQ (fake.parameter (0).writes.load(), writes);
    EXPECT_EQ (fake.parameter (0).value(), value);
    // Differs from a processBlock call that finds the road closed: there the phase follows the
    // transport, here it stays at the last processed position.
    EXPECT_EQ (processor.displayPhase[0].load(), phase);
}

//==============================================================================
TEST_F (AudioRoad, MinAndMaxTextsWithoutATarget)
{
    struct Case
    {
        float value;
        const char* text;
    };

    // Values are clamped to 0..1 and rounded to whole percent, with these halves going to the even
    // number: 37.5 becomes 38 and 62.5 becomes 62.
    const Case cases[] = { { 0.254f, "25 %" }, { 0.996f, "100 %" }, { 1.7f, "100 %" }, { -0.2f, "0 %" },
                           { 0.0f, "0 %" },    { 0.375f, "38 %" },  { 0.625f, "62 %" } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (processor.formatTargetValue (2, c.value), c.text) << c.value;

        if (c.value >= 0.0f && c.value <= 1.0f)
        {
            EXPECT_EQ (param ("max", 2).getText (c.value, 32), c.text) << "through the parameter, " << c.value;
        }
    }
}

TEST_F (AudioRoad, MinAndMaxTextsWithATargetUseItsTextAndLabel)
{
    struct Case
    {
        const char* label;
        const char* text;
        const char* expected;
    };

    // Text and label are trimmed, then joined by one space. The label is left out when the text
    // already has it in upper or lower case, and an empty label adds no trailing space.
    const Case cases[] = {
        { "s", "0.5", "0.5 s" },
        { "dB", "12 dB", "12 dB" },
        { "dB", "12 DB", "12 DB" },
        { " Hz ", "  440  ", "440 Hz" },
        { "", "7", "7" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        auto fake = std::make_unique<FakeInstrument> (2, 2, 0);
        const juce::String text = c.text;
        // Added before host takes the plug-in over, as the unique_ptr is empty afterwards. The
        // lambda keeps its own copy of the text.
        fake->addCustomParameter (std::make_unique<CountingParameter> (0, c.label, [text] (float, int) { return text; }));
        host (std::move (fake));

        // setTargetIndex takes no layer and works on the current one, so the layer has to be
        // chosen first.
        processor.setCurrentLayer (1);
        processor.setTargetIndex (0);
        ASSERT_NE (processor.targetParameters[1].load(), nullptr);

        EXPECT_EQ (processor.formatTargetValue (1, 0.3f), c.expected);
        EXPECT_EQ (param ("min", 1).getText (0.3f, 32), c.expected);
        EXPECT_EQ (processor.formatTargetValue (0, 0.3f), "30 %") << "layer 1 has no target";
    }
}

TEST_F (AudioRoad, EventsBeforeTheBlocksStartReachTheInstrumentAtItsStart)
{
    using Bytes = std::array<juce::uint8, 3>;

    struct Heard
    {
        int position;
        Bytes bytes;

        bool operator== (const Heard& other) const { return position == other.position && bytes == other.bytes; }
    };

    auto heardIn = [] (const FakeInstrument::Call& call) {
        std::vector<Heard> heard;

        for (int e = 0; e < call.numEvents; ++e)
            heard.push_back ({ call.events[(size_t) e].position, call.events[(size_t) e].bytes });

        return heard;
    };

    const Heard released { 0, { 0x80, 60, 0 } };

    struct Case
    {
        const char* name;
        int samples;                 ///< of the block with the early note-off
        bool firstSubBlockSkipped;   ///< the instrument has more channels than it was prepared for
        std::vector<Heard> thatBlock;
        std::vector<Heard> nextBlock;
    };

    // In a played block the note-off follows the catch-up of controller 7 and comes
    // before the block's own events; else it is caught up at the next block, where
    // releases lead.
    const Case cases[] = {
        { "in a played block", 64, false, { { 0, { 0xb0, 7, 5 } }, released, { 0, { 0x90, 62, 100 } } }, {} },
        { "in a block of no samples", 0, false, {}, { released, { 0, { 0xb0, 7, 5 } } } },
        { "where the first sub-block does not run", 64, true, {}, { released, { 0, { 0xb0, 7, 5 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& fake = host();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        run (64, midi);

        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 5), 0);
        buffer.setSize (2, 64);
        processor.processBlockBypassed (buffer, midi);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), -1);
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        fake.forgetCalls();
        const auto preparedChannels = processor.instrumentBlock.channels;

        if (c.firstSubBlockSkipped)
            processor.instrumentBlock.channels = 1;

        run (c.samples, midi);
        processor.instrumentBlock.channels = preparedChannels;

        const auto played = fake.numCalls();
        EXPECT_EQ (played, c.thatBlock.empty() ? 0 : c.samples / 32);

        if (played > 0)
        {
            EXPECT_EQ (heardIn (fake.call (0)), c.thatBlock);
        }

        run (64);
        ASSERT_EQ (fake.numCalls(), played + 2);
        EXPECT_EQ (heardIn (fake.call (played)), c.nextBlock);
    }
}

TEST_F (AudioRoad, WhatASubBlockCouldNotTakeComesAheadOfTheNextSubBlocksOwnEvents)
{
    auto& fake = host();

    // More pressures than the instrument may be given at once: those of notes 0 to
    // 51 at value 2 are left over. The second sub-block then moves note 5 on.
    juce::MidiBuffer midi;

    for (int i = 0; i < 2100; ++i)
        midi.addEvent (juce::MidiMessage::aftertouchChange (1, i % 128, i < 2048 ? 1 : 2), i * 32 / 2100);

    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 5, 99), 40);
    run (64, midi);

    ASSERT_EQ (fake.numCalls(), 2);
    const auto& second = fake.call (1);
    ASSERT_GT (second.numEvents, 0);
    EXPECT_EQ (second.events[0].position, 0);
    EXPECT_EQ (second.events[0].bytes, (std::array<juce::uint8, 3> { 0xa0, 0, 2 })) << "left over, caught up first";

    // Nothing is left to catch up that would take note 5 back to 2.
    run (64);
    ASSERT_EQ (fake.numCalls(), 4);
    EXPECT_EQ (fake.call (2).numEvents, 0);
    EXPECT_EQ (fake.call (3).numEvents, 0);
}

} // namespace
} // namespace veltra::test

namespace veltra::test
{
namespace
{

TEST_F (AudioRoad, RelayValuesSetByTheHostReachTheHostedParametersOnceAtTheNextOpenBlock)
{
    auto& fake = host();
    auto& first = fake.parameter (0);
    auto& second = fake.parameter (1);
    ASSERT_EQ (processor.relays[0]->getBound(), &first);

    // Set while the road is closed: handed over by the next block that is open.
    {
        const juce::SpinLock::ScopedLockType busy (processor.processLock);
        processor.relays[0]->setValue (0.75f);
        run (64);
    }

    // The closed block must not write, and must not lose the value either, as the next check
    // shows.
    EXPECT_EQ (first.value(), 0.5f);
    run (64);
    EXPECT_EQ (first.value(), 0.75f);

    // Handed over once: a later move inside the plug-in is not overwritten.
    first.set (0.25f);
    // If the relay's 0.75 were written in each block, the move to 0.25 would be undone.
    run (64);
    EXPECT_EQ (first.value(), 0.25f);

    // A value within a millionth of the hosted one is not written.
    const auto writes = second.writes.load();
    processor.relays[1]->setValue (second.value() + 5.0e-7f);
    run (64);
    EXPECT_EQ (second.writes.load(), writes);
}

TEST_F (AudioRoad, MidiMissedWhileTheRoadWasBusyIsCaughtUpButNotHandedToTheNextPlugin)
{
    // Counts pitch bends over all recorded calls. The mask removes the channel from the status
    // byte, leaving 0xe0 for a pitch bend.
    auto pitchBendsSeen = [] (const FakeInstrument& fake) {
        int bends = 0;

        for (int c = 0; c < fake.numCalls(); ++c)
            for (int e = 0; e < fake.call (c).numEvents; ++e)
                bends += (fake.call (c).events[(size_t) e].bytes[0] & 0xf0) == 0xe0 ? 1 : 0;

        return bends;
    };

    auto runBusy = [this] {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 3);
        const juce::SpinLock::ScopedLockType busy (processor.processLock);
        run (64, midi);
    };

    // Missed by the plug-in that stays: it hears the bend at the next open block.
    auto& first = host();
    runBusy();
    run (64);
    EXPECT_EQ (pitchBendsSeen (first), 1);

    // Missed just before another plug-in came in: the new one hears nothing of it.
    runBusy();
    auto& second = host();
    run (64);
    EXPECT_EQ (pitchBendsSeen (second), 0);

    // Blocks closed while a host thread's prepare waits for the message thread,
    // after the host's own wait for it ran out.
    processor.messageThreadWaitMs = 0;
    std::thread hostThread ([this] { processor.prepareToPlay (48000.0, 512); });
    hostThread.join();
    ASSERT_TRUE (processor.hostedPreparePending.load());
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 100), 0);
    run (64, midi);
    // Lets the message thread run so that the pending prepare can finish; without it the next
    // block would be closed as well.
    EXPECT_TRUE (pumpUntil ([this] { return ! processor.hostedPreparePending.load(); }));
    run (64);
    // The plug-in is still the same, so this time the missed bend counts: exactly one, after the 0
    // seen before.
    EXPECT_EQ (pitchBendsSeen (second), 1);
}

TEST_F (AudioRoad, MidiMissedJustAfterALoadReachesTheNewPluginAndNothingMissedBeforeIt)
{
    auto withEvent = [] (const juce::MidiMessage& message) {
        juce::MidiBuffer midi;
        midi.addEvent (message, 3);
        return midi;
    };

    const auto oldBend = juce::MidiMessage::pitchWheel (1, 12000);
    const auto newVolume = juce::MidiMessage::controllerEvent (1, 7, 99);

    struct Way
    {
        const char* name;
        std::function<void (juce::MidiBuffer)> miss;
    };

    // Each leaves the MIDI in the missed record, for the next block that reaches the plug-in.
    const Way before[] = {
        { "in a block of no samples", [this] (juce::MidiBuffer midi) { run (0, midi); } },
        { "while the lock was busy",
          [this] (juce::MidiBuffer midi) {
              const juce::SpinLock::ScopedLockType busy (processor.processLock);
              run (64, midi);
          } },
    };

    const Way after[] = {
        before[1],
        { "while a host thread's prepare waited for the message thread",
          [this] (juce::MidiBuffer midi) {
              processor.messageThreadWaitMs = 0;
              std::thread hostThread ([this] { processor.prepareToPlay (48000.0, 512); });
              hostThread.join();
              ASSERT_TRUE (processor.hostedPreparePending.load());
              run (64, midi);
              EXPECT_TRUE (pumpUntil ([this] { return ! processor.hostedPreparePending.load(); }));
          } },
    };

    for (const auto& missedBefore : before)
    {
        for (const auto& missedAfter : after)
        {
            SCOPED_TRACE (std::string ("missed before the load ") + missedBefore.name + ", after it "
                          + missedAfter.name);
            host();
            missedBefore.miss (withEvent (oldBend));

            auto& loaded = host();
            missedAfter.miss (withEvent (newVolume));
            run (64);

            std::vector<std::array<juce::uint8, 3>> heard;

            for (int c = 0; c < loaded.numCalls(); ++c)
                for (int e = 0; e < loaded.call (c).numEvents; ++e)
                    heard.push_back (loaded.call (c).events[(size_t) e].bytes);

            EXPECT_EQ (heard, (std::vector<std::array<juce::uint8, 3>> { { 0xb0, 7, 99 } }));
        }
    }
}

TEST_F (AudioRoad, ANoteReleasedWhereNoSubBlockTookItIsReleasedAtTheNextBlockThatDoes)
{
    auto noteOff = [] (int position) {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), position);
        return midi;
    };

    // Takes a copy because the processor empties the buffer it is given.
    auto bypass = [this] (juce::MidiBuffer midi) {
        buffer.setSize (2, 64);
        processor.processBlockBypassed (buffer, midi);
    };

    struct Case
    {
        const char* name;
        std::function<void()> release;
    };

    const Case cases[] = {
        { "bypassed while the lock is busy, behind more system exclusive than any reserve",
          [&] {
              // The note-off at 5 sorts behind three dumps at 0, 120000 bytes in all, so it is
              // reached last. Cutting the buffer short at its end would lose it and leave the note
              // hanging.
              auto midi = noteOff (5);
              std::vector<juce::uint8> dump (40000, 0x11);
              dump.front() = 0xf0;
              dump.back() = 0xf7;

              for (int i = 0; i < 3; ++i)
                  midi.addEvent (dump.data(), (int) dump.size(), 0);

              const juce::SpinLock::ScopedLockType busy (processor.processLock);
              bypass (midi);
          } },
        { "in a block of no samples",
          [&] {
              auto midi = noteOff (0);
              run (0, midi);
          } },
        { "bypassed, before a block of no samples",
          [&] {
              bypass (noteOff (3));
              // The empty block has no sub-block to play the release in, so the release must stay
              // due.
              run (0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& fake = host();
        juce::MidiBuffer held;
        held.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        run (64, held);
        fake.forgetCalls();

        c.release();
        EXPECT_EQ (fake.numCalls(), 0);

        run (64);
        run (64);
        // Two blocks of two sub-blocks. The second block is there to show that the release is not
        // repeated.
        ASSERT_EQ (fake.numCalls(), 4);
        ASSERT_EQ (fake.call (0).numEvents, 1);
        const auto& event = fake.call (0).events[0];
        // The release comes at the start of the next open sub-block, wherever it stood in the
        // missed block, and with velocity 0.
        EXPECT_EQ (event.position, 0);
        EXPECT_EQ (event.bytes, (std::array<juce::uint8, 3> { 0x80, 60, 0 }));

        for (int k = 1; k < fake.numCalls(); ++k)
            EXPECT_EQ (fake.call (k).numEvents, 0) << "released once";
    }
}

/** A voice that only keeps its pressure. */
struct TestVoice : juce::SynthesiserVoice
{
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override { aftertouch = 0; }
    void aftertouchChanged (int value) override { aftertouch = value; }
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}

    int aftertouch = 0;
};

/** JUCE's Synthesiser, as many instruments are built: a voice per note that the
    pedal keeps sounding once released, all sound off that silences the channel,
    and no heed to a reset of all controllers. */
void setUpSynthesiser (juce::Synthesiser& synth)
{
    struct AnySound : juce::SynthesiserSound
    {
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
    };


    for (int v = 0; v < 8; ++v)
        synth.addVoice (new TestVoice());

    synth.addSound (new AnySound());
    synth.setCurrentPlaybackSampleRate (48000.0);
}

int voicesSounding (const juce::Synthesiser& synth)
{
    auto sounding = 0;

    for (int v = 0; v < synth.getNumVoices(); ++v)
        sounding += synth.getVoice (v)->isVoiceActive() ? 1 : 0;

    return sounding;
}

/** The pressure of the voice playing the note on the channel (1..16), or -1. */
int aftertouchOf (const juce::Synthesiser& synth, int channel, int note)
{
    for (int v = 0; v < synth.getNumVoices(); ++v)
    {
        auto* voice = synth.getVoice (v);

        if (voice->isVoiceActive() && voice->getCurrentlyPlayingNote() == note && voice->isPlayingChannel (channel))
            return static_cast<TestVoice*> (voice)->aftertouch;
    }

    return -1;
}

class SynthesiserInstrument : public FakeInstrument
{
public:
    SynthesiserInstrument() : FakeInstrument (0, 2, 0) { setUpSynthesiser (synth); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    }

    using FakeInstrument::processBlock;

    juce::Synthesiser synth;
};

/** A Synthesiser hosted behind the road, and one that hears the host directly. */
struct SynthesiserPair
{
    explicit SynthesiserPair (ProcessorTest& t)
        : test (t), hosted (static_cast<SynthesiserInstrument&> (t.host (std::make_unique<SynthesiserInstrument>())))
    {
        setUpSynthesiser (direct);
    }

    /** One block of 64 samples for both, processed or bypassed on the road's side. */
    void play (juce::MidiBuffer midi, bool bypassed = false)
    {
        juce::AudioBuffer<float> directOut (2, 64);
        direct.renderNextBlock (directOut, midi, 0, 64);
        test.buffer.setSize (2, 64);

        if (bypassed)
            test.processor.processBlockBypassed (test.buffer, midi);
        else
            test.run (64, midi);
    }

    ProcessorTest& test;
    SynthesiserInstrument& hosted;
    juce::Synthesiser direct;
};

TEST_F (AudioRoad, ASynthesiserBehindTheRoadLeavesABypassAsOneThatHeardEverything)
{
    using Message = juce::MidiMessage;
    const auto pedalDown = Message::controllerEvent (1, 64, 127), pedalUp = Message::controllerEvent (1, 64, 0);
    const auto on = Message::noteOn (1, 60, (juce::uint8) 100), off = Message::noteOff (1, 60);

    struct Case
    {
        const char* name;
        std::vector<Message> before;   ///< played
        std::vector<Message> bypassed;
    };

    const Case cases[] = {
        { "a note released under the pedal, then all sound off", { pedalDown, on, off }, { Message::allSoundOff (1) } },
        { "a note held under the pedal, then all sound off", { pedalDown, on }, { Message::allSoundOff (1) } },
        { "a reset of all controllers under the pedal, then the pedal up",
          { pedalDown, on, off, Message::controllerEvent (1, 121, 0) },
          { pedalUp } },
        { "the pedal up", { pedalDown, on, off }, { pedalUp } },
    };

    auto blockOf = [] (const std::vector<Message>& messages) {
        juce::MidiBuffer midi;

        for (size_t i = 0; i < messages.size(); ++i)
            midi.addEvent (messages[i], (int) i);

        return midi;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SynthesiserPair synths (*this);
        auto& hosted = synths.hosted;
        auto& direct = synths.direct;
        auto play = [&synths] (juce::MidiBuffer midi, bool bypassed = false) { synths.play (std::move (midi), bypassed); };

        play (blockOf (c.before));
        ASSERT_EQ (voicesSounding (hosted.synth), voicesSounding (direct));

        play (blockOf (c.bypassed), true);
        play ({});
        EXPECT_EQ (voicesSounding (hosted.synth), voicesSounding (direct)) << "as the bypass ends";

        // Whether the pedal is down shows in a note played and released afterwards.
        play (blockOf ({ Message::noteOn (1, 64, (juce::uint8) 100), Message::noteOff (1, 64) }));
        EXPECT_EQ (voicesSounding (hosted.synth), voicesSounding (direct)) << "after a note played since";
    }
}

TEST_F (AudioRoad, ASynthesiserVoiceBegunAgainAfterABypassHasNoneOfTheOldVoicesPressure)
{
    using Message = juce::MidiMessage;
    SynthesiserPair synths (*this);
    auto& hosted = synths.hosted;
    auto& direct = synths.direct;
    auto play = [&synths] (juce::MidiBuffer midi, bool bypassed = false) { synths.play (std::move (midi), bypassed); };

    juce::MidiBuffer held, bypassed, begunAgain;
    held.addEvent (Message::noteOn (16, 60, (juce::uint8) 100), 0);
    begunAgain.addEvent (Message::noteOn (16, 60, (juce::uint8) 100), 0);

    // More values than one delivery takes, so that the pressure would wait behind them.
    for (int channel = 1; channel <= 16; ++channel)
        for (int k = 1; k <= 20; ++k)
            if (k != 6)
                bypassed.addEvent (Message::controllerEvent (channel, k, 33), 0);

    bypassed.addEvent (Message::aftertouchChange (16, 60, 90), 1);
    bypassed.addEvent (Message::noteOff (16, 60), 2);

    play (held);
    play (bypassed, true);
    play (begunAgain);

    for (int b = 0; b < 4; ++b)
        play ({});

    EXPECT_EQ (aftertouchOf (direct, 16, 60), 0);
    EXPECT_EQ (aftertouchOf (hosted.synth, 16, 60), aftertouchOf (direct, 16, 60));
}

} // namespace
} // namespace veltra::test
