/*
 * Checks how configureInstrumentBuses picks a bus layout for an instrument plugin from our side
 * chain and output. Each test uses two FakeProcessors: one plays our side, the other the plugin,
 * whose rule accepts or refuses a layout and whose asked list records the layouts it was asked
 * about. The table of cases checks the result, the layout left behind and the number of questions,
 * while a separate test fixes their full order. Layouts are compared as text, inputs before the
 * bar and outputs after it, with S for stereo, M for mono and a dash for a disabled bus.
 */
#include "FakeProcessor.h"
#include "hosting/InstrumentBlock.h"

#include <gtest/gtest.h>

namespace torvane::hosting::test
{
namespace
{

using Set = juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

const FakeBus stereo { Set::stereo(), true };
const FakeBus mono { Set::mono(), true };
// A disabled bus still carries a channel set, which serves as its default: a second input made
// from monoOff comes back as M in "S M | S S".
const FakeBus stereoOff { Set::stereo(), false };
const FakeBus monoOff { Set::mono(), false };

/** Our own processor: the side chain input and the main output. */
FakeProcessor ours (const FakeBus& sideChain, const FakeBus& output)
{
    // Returned as a temporary, so it is built directly in the caller's variable and needs neither
    // a copy nor a move.
    return FakeProcessor ({ sideChain }, { output });
}

bool mainOutputIs (const Layout& layout, const Set& set) { return layout.getMainOutputChannelSet() == set; }

struct Case
{
    const char* name;
    FakeBus ourInput, ourOutput;
    std::vector<FakeBus> pluginInputs, pluginOutputs;
    FakeProcessor::Rule rule;
    bool usable;
    std::string layoutAfter;
    // Counts the layouts the plugin was really asked about. A candidate equal to its current
    // layout succeeds without a question and is not counted.
    size_t attempts;
};

// Found by googletest through the namespace of Case; without it a failing case would be printed as
// raw bytes.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class InstrumentBuses : public testing::TestWithParam<Case>
{
};

TEST_P (InstrumentBuses, NegotiatesTheClosestAcceptedLayout)
{
    const auto& c = GetParam();
    auto processor = ours (c.ourInput, c.ourOutput);
    FakeProcessor plugin (c.pluginInputs, c.pluginOutputs, c.rule);

    EXPECT_EQ (configureInstrumentBuses (processor, plugin), c.usable);
    EXPECT_EQ (describe (plugin.getBusesLayout()), c.layoutAfter);
    EXPECT_EQ (plugin.asked.size(), c.attempts) << testing::PrintToString (describe (plugin.asked));
}

const auto acceptAll = [] (const Layout&) { return true; };

// The last argument turns each name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, InstrumentBuses,
    testing::Values (
        // Starting from a mono output, so that the first attempt is really asked.
        Case { "NoInputBusTakesStereoAtOnce", stereo, stereo, {}, { mono }, acceptAll, true, "| S", 1 },
        Case { "DisabledSideChainDisablesTheMainInput", stereoOff, stereo, { stereo }, { stereo }, acceptAll, true,
               "- | S", 1 },
        Case { "ExtraBusesAreSwitchedOffFirst", stereo, stereo, { monoOff, stereo }, { stereo, stereo }, acceptAll,
               true, "S - | S -", 1 },
        Case { "ExtraBusesGoBackToTheirDefaultWhenTheyMustStay", stereo, stereo, { stereo, monoOff },
               { stereo, stereo },
               [] (const Layout& l)
               { return l.getChannelSet (false, 1) == Set::stereo() && l.getChannelSet (true, 1) == Set::mono(); },
               true, "S M | S S", 2 },
        // Six refusals with our stereo output, then mono output with stereo input
        // (two attempts), then mono input.
        Case { "MonoInstrumentFallsBackToMonoOutput", stereo, stereo, { monoOff }, { mono },
               [] (const Layout& l)
               { return mainOutputIs (l, Set::mono()) && l.getMainInputChannelSet() != Set::stereo(); },
               true, "M | M", 9 },
        Case { "MonoHostOutputAsksForMonoFirst", mono, mono, { stereo }, { stereo }, acceptAll, true, "M | M", 1 },
        Case { "MonoHostOutputThenTriesStereo", mono, mono, { stereoOff }, { monoOff },
               [] (const Layout& l) { return mainOutputIs (l, Set::stereo()); }, true, "M | S", 7 },
        Case { "WithoutAnOutputBusNothingIsAsked", stereo, stereo, { stereo }, {}, acceptAll, false, "S |", 0 },
        Case { "RefusedWithASilentMainOutput", stereo, stereo, { stereo }, { stereoOff },
               [] (const Layout&) { return false; }, false, "S | -", 12 }),
    [] (const testing::TestParamInfo<Case>& param) { return std::string (param.param.name); });

TEST (InstrumentBusOrder, TriesOutputsThenInputsThenBothWaysOfTheOtherBuses)
{
    auto processor = ours (mono, stereo);
    FakeProcessor plugin ({ stereo, mono }, { stereo, stereo });

    // A layout that matches no candidate, so that every attempt is really asked.
    auto odd = plugin.getBusesLayout();
    // The plugin starts as "S M | S S", which is also the fourth candidate below. Left like that,
    // the candidate would match at once and the list would stop after three questions.
    odd.getChannelSet (false, 0) = Set::quadraphonic();
    ASSERT_TRUE (plugin.setBusesLayout (odd));

    // Setting the odd layout was itself a question, so the list is emptied, and the rule turns to
    // refusal only once that layout is in place.
    plugin.asked.clear();
    plugin.accepts = [] (const Layout&) { return false; };

    // Refused throughout, but its own main output has channels: it runs as it is.
    EXPECT_TRUE (configureInstrumentBuses (processor, plugin));
    EXPECT_EQ (describe (plugin.getBusesLayout()), "S M | 4ch S");

    // Two outputs, three inputs and two states of the other buses make 2 * 3 * 2 = 12 attempts.
    // Our own format leads: stereo before mono for the output, mono before stereo before none for
    // the input.
    const std::vector<std::string> expected {
        "M - | S -", "M M | S S", "S - | S -", "S M | S S", "- - | S -", "- M | S S",
        "M - | M -", "M M | M S", "S - | M -", "S M | M S", "- - | M -", "- M | M S",
    };

    EXPECT_EQ (describe (plugin.asked), expected);
}

TEST (InstrumentBusOrder, AMissingSideChainBusCountsAsDisabled)
{
    FakeProcessor processor ({}, { stereo });
    FakeProcessor plugin ({ stereo }, { monoOff });

    EXPECT_TRUE (configureInstrumentBuses (processor, plugin));
    EXPECT_EQ (describe (plugin.getBusesLayout()), "- | S");
}

} // namespace
} // namespace torvane::hosting::test
