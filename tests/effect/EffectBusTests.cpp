/*
 * Checks which bus layouts the plug-in itself accepts, and how configureBuses lays out a hosted
 * plug-in to fit ours. The first two tests ask a real VeltraProcessor; the parameterised ones use
 * two FakeProcessor objects, one for our side and one for the plug-in, whose rule answers each
 * layout it is asked to take. Layouts are compared as text from describe: inputs left of the bar,
 * outputs right of it, with S for stereo, M for mono and - for a disabled bus. Each case fixes the
 * result, the layout left behind and the exact order of the attempts.
 */
#include "engine/PluginProcessor.h"
#include "hosting/EffectBuses.h"
#include "tests/hosting/FakeProcessor.h"

#include <gtest/gtest.h>

namespace torvane::hosting::test
{
namespace
{

using Set = juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

const FakeBus stereo { Set::stereo(), true };
const FakeBus mono { Set::mono(), true };
// The set is stereo but the bus is off: a side chain given this way has to count as disabled,
// whatever its set says.
const FakeBus stereoOff { Set::stereo(), false };

// An empty list yields no bus at all on that side, which differs from a list holding a disabled
// set; the table below uses both.
Layout layoutOf (std::vector<Set> inputs, std::vector<Set> outputs)
{
    Layout layout;
    layout.inputBuses.addArray (inputs.data(), (int) inputs.size());
    layout.outputBuses.addArray (outputs.data(), (int) outputs.size());
    return layout;
}

//==============================================================================
TEST (EffectLayoutRule, MainBusesMatchAndTheSideChainIsAtMostStereo)
{
    VeltraProcessor processor;
    const auto off = Set::disabled(), m = Set::mono(), s = Set::stereo();

    struct Row
    {
        std::vector<Set> inputs, outputs;
        bool accepted;
    };

    // A mono main with a stereo side chain passes, although the side chain is wider than the main
    // bus; the same inputs with a stereo output fail because the mains differ.
    const Row rows[] = {
        { { s, off }, { s }, true },
        { { s, m }, { s }, true },
        { { s, s }, { s }, true },
        { { m, off }, { m }, true },
        { { m, m }, { m }, true },
        { { m, s }, { m }, true },
        { { s }, { s }, true },           // no side-chain bus counts as disabled
        { { m }, { m }, true },
        { { s, s }, { m }, false },       // main input and output differ
        { { m, s }, { s }, false },
        { {}, { s }, false },             // no main input does not equal stereo
        { { off, s }, { s }, false },
        { { s, s }, {}, false },          // no output bus
        { { off, off }, { off }, false },
        { { s, Set::createLCR() }, { s }, false },
        { { s, Set::quadraphonic() }, { s }, false },
        { { Set::create5point1(), s }, { Set::create5point1() }, false },
        { { Set::quadraphonic(), off }, { Set::quadraphonic() }, false },
        // A one-channel set that is not the centre channel is not mono.
        { { s, Set::channelSetWithChannels ({ juce::AudioChannelSet::left }) }, { s }, false },
        { { Set::channelSetWithChannels ({ juce::AudioChannelSet::left }), off },
          { Set::channelSetWithChannels ({ juce::AudioChannelSet::left }) }, false },
    };

    for (const auto& row : rows)
    {
        const auto layout = layoutOf (row.inputs, row.outputs);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), row.accepted) << describe (layout);
    }
}

TEST (EffectLayoutRule, DeclaresInputSideChainAndOutputAllStereoAndEnabled)
{
    VeltraProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Both input buses start out stereo and enabled, which makes four input channels before a host
    // changes anything.
    EXPECT_EQ (describe (processor.getBusesLayout()), "S S | S");

    EXPECT_EQ (processor.getName(), "Veltra Audio");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.getPluginHasMainInput());
}

//==============================================================================
/** Our own processor: main input, side chain and main output. */
FakeProcessor ours (const FakeBus& main, const FakeBus& sideChain)
{
    // The output takes the main input's set and is enabled, so a case only has to state our two
    // inputs.
    return FakeProcessor ({ main, sideChain }, { FakeBus { main.layout, true } });
}

bool sideChainIs (const Layout& l, const Set& set) { return l.getChannelSet (true, 1) == set; }

struct Case
{
    const char* name;
    FakeBus ourMain, ourSideChain;
    std::vector<FakeBus> pluginInputs, pluginOutputs;
    // Answers each layout the plug-in is asked to take; a refusal sends configureBuses on to its
    // next candidate.
    FakeProcessor::Rule rule;
    bool usable;
    // For a refused plug-in this is the layout it started with, because failed attempts must leave
    // its buses as they were.
    std::string layoutAfter;
    // Attempts in order, refused ones included; empty when a missing main bus rules the plug-in
    // out beforehand.
    std::vector<std::string> asked;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class EffectBuses : public testing::TestWithParam<Case>
{
};

// The main set stays fixed while the side chain goes from our own set to the other of mono and
// stereo, and last to disabled. For our stereo side chain and a plug-in that wants none, the
// attempts are S S | S, S M | S and S - | S, and the third is taken. If our mono main is refused
// all three times, the result is false; a stereo main is not tried instead.
TEST_P (EffectBuses, GivesTheEffectOurMainLayoutAndTheClosestSideChain)
{
    const auto& c = GetParam();
    auto processor = ours (c.ourMain, c.ourSideChain);
    FakeProcessor plugin (c.pluginInputs, c.pluginOutputs, c.rule);

    // Has to run first: it fills plugin.asked and settles the buses that the checks below read.
    EXPECT_EQ (configureBuses (processor, plugin), c.usable);
    EXPECT_EQ (describe (plugin.getBusesLayout()), c.layoutAfter);

    // Comparing whole lists catches a repeated or swapped attempt as well as a wrong one.
    std::vector<std::string> asked;

    for (const auto& layout : plugin.asked)
        asked.push_back (describe (layout));

    EXPECT_EQ (asked, c.asked);
}

const auto acceptAll = [] (const Layout&) { return true; };
// Lives at namespace scope, so the rules in the table can call it from their own lambdas without
// capturing it.
const auto stereoMainOnly = [] (const Layout& l)
{ return l.getMainInputChannelSet() == Set::stereo() && l.getMainOutputChannelSet() == Set::stereo(); };

// Every plug-in starts from a layout that differs from each candidate, so that each
// attempt is really asked.
INSTANTIATE_TEST_SUITE_P (
    Cases, EffectBuses,
    testing::Values (
        Case { "StereoSideChainWhenAccepted", stereo, stereo, { mono, mono }, { mono }, acceptAll, true, "S S | S",
               { "S S | S" } },
        Case { "MonoSideChainWhenOnlyMonoIsAccepted", stereo, stereo, { mono, mono }, { mono },
               [] (const Layout& l) { return stereoMainOnly (l) && sideChainIs (l, Set::mono()); }, true, "S M | S",
               { "S S | S", "S M | S" } },
        Case { "StereoSideChainForOurMonoOneWhenOnlyStereoIsAccepted", stereo, mono, { mono, mono }, { mono },
               [] (const Layout& l) { return stereoMainOnly (l) && sideChainIs (l, Set::stereo()); }, true, "S S | S",
               { "S M | S", "S S | S" } },
        Case { "NeitherSideChainRunsWithoutOne", stereo, stereo, { mono, mono }, { mono },
               [] (const Layout& l) { return stereoMainOnly (l) && sideChainIs (l, Set::disabled()); }, true, "S - | S",
               { "S S | S", "S M | S", "S - | S" } },
        Case { "OurDisabledSideChainDisablesTheEffects", stereo, stereoOff, { mono, mono }, { mono }, acceptAll, true,
               "S - | S", { "S - | S" } },
        Case { "MonoMainStaysMono", mono, stereo, { stereo, stereo }, { stereo }, acceptAll, true, "M S | M",
               { "M S | M" } },
        Case { "AnEffectThatNeedsStereoRefusesOurMonoMain", mono, stereo, { stereo, stereo }, { stereo },
               stereoMainOnly, false, "S S | S", { "M S | M", "M M | M", "M - | M" } },
        Case { "ASingleInputBusIsAskedOnce", stereo, stereo, { mono }, { mono }, acceptAll, true, "S | S",
               { "S | S" } },
        Case { "FurtherBusesAreDisabled", stereo, stereo, { mono, mono, stereo }, { mono, stereo }, acceptAll, true,
               "S S - | S -", { "S S - | S -" } },
        Case { "WithoutAnInputBusNothingIsAsked", stereo, stereo, {}, { stereo }, acceptAll, false, "| S", {} },
        Case { "WithoutAnOutputBusNothingIsAsked", stereo, stereo, { stereo }, {}, acceptAll, false, "S |", {} }),
    [] (const testing::TestParamInfo<Case>& param) { return std::string (param.param.name); });

} // namespace
} // namespace torvane::hosting::test
