/*
 * Pins down what a freshly built VeltraProcessor shows its host: parameter order, ids, names and
 * defaults, the texts shown and parsed for values, its identity, and the bus layouts it takes.
 * Most tests share a fixture that owns one processor and looks parameters up by id. Text checks go
 * through JUCE's normalised 0 to 1 values, so steps are converted on the way in and back on the
 * way out.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{

struct ProcessorFixture : public ::testing::Test
{
    // Built anew for each test, so a change such as the custom bar count below does not reach the
    // next one.
    VeltraProcessor processor;

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};

} // namespace

// The layer index counts from 0 while the suffix counts from 1, so index 3 gives "max4" and index
// 0 gives no suffix.
TEST (Parameters, IdOfAppendsTheLayerNumberFromTheSecondLayer)
{
    EXPECT_EQ (VeltraProcessor::idOf ("length", 0), "length");
    EXPECT_EQ (VeltraProcessor::idOf ("length", 1), "length2");
    EXPECT_EQ (VeltraProcessor::idOf ("max", 3), "max4");
    EXPECT_EQ (VeltraProcessor::idOf ("oneShot", 0), "oneShot");
}

TEST_F (ProcessorFixture, LayoutOrderIdsNamesAndDefaults)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
    };

    // In the order expected from the processor: length, min and max layer by layer, then the four
    // one-shot switches. Length has steps 0 to 13 and starts at step 5, "1 bar", hence 5 / 13 in
    // normalised form.
    const Expected expected[] = {
        { "length", "Length", 5.0f / 13.0f },   { "min", "Min", 0.0f },       { "max", "Max", 1.0f },
        { "length2", "Length 2", 5.0f / 13.0f }, { "min2", "Min 2", 0.0f },   { "max2", "Max 2", 1.0f },
        { "length3", "Length 3", 5.0f / 13.0f }, { "min3", "Min 3", 0.0f },   { "max3", "Max 3", 1.0f },
        { "length4", "Length 4", 5.0f / 13.0f }, { "min4", "Min 4", 0.0f },   { "max4", "Max 4", 1.0f },
        { "oneShot", "One Shot", 0.0f },         { "oneShot2", "One Shot 2", 0.0f },
        { "oneShot3", "One Shot 3", 0.0f },      { "oneShot4", "One Shot 4", 0.0f },
    };

    const auto& all = processor.getParameters();
    // Fatal on failure, because the loops below index up to this size.
    ASSERT_EQ (all.size(), 16 + VeltraProcessor::numSlots);

    for (int i = 0; i < 16; ++i)
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, expected[i].id);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_NEAR (p->getDefaultValue(), expected[i].defaultValue, 1.0e-6f) << expected[i].id;
        EXPECT_EQ (p->getVersionHint(), 1);
    }

    for (int slot = 1; slot <= VeltraProcessor::numSlots; ++slot)
    {
        // The slot parameters follow the 16 above, so slot 1 sits at index 16.
        auto* relay = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[15 + slot]);
        ASSERT_NE (relay, nullptr);
        EXPECT_EQ (relay->paramID, "slot" + juce::String (slot));
        EXPECT_EQ (relay->getName (100), "Slot " + juce::String (slot));
    }
}

TEST_F (ProcessorFixture, LengthTextsShownAndParsed)
{
    auto& length = param ("length2");
    EXPECT_EQ (length.getText (length.convertTo0to1 (0.0f), 100), "1/32 bar");
    EXPECT_EQ (length.getText (length.convertTo0to1 (5.0f), 100), "1 bar");
    EXPECT_EQ (length.getText (length.convertTo0to1 (12.0f), 100), "8 bars");

    // Index 1 is the second layer, the one "length2" belongs to. The text follows this value while
    // the parameter itself stays on its last step, and one bar is written in the singular.
    processor.customBars[1] = 1;
    EXPECT_EQ (length.getText (1.0f, 100), "Custom (1 bar)");
    processor.customBars[1] = 12;
    EXPECT_EQ (length.getText (1.0f, 100), "Custom (12 bars)");

    // Case and surrounding spaces do not matter, and "custom" anywhere in the text picks step 13.
    // Text that matches no step, such as "9 bars" or nothing, falls back to step 5.
    const std::pair<const char*, int> parsed[] = {
        { "CUSTOM", 13 }, { "my custom one", 13 }, { "  2 BARS  ", 6 }, { "1/8 bar", 2 },
        { "9 bars", 5 },  { "", 5 },               { "8 bars", 12 },
    };

    for (auto [text, index] : parsed)
        EXPECT_FLOAT_EQ (length.convertFrom0to1 (length.getValueForText (text)), (float) index) << text;
}

TEST_F (ProcessorFixture, OneShotTextsShownAndParsed)
{
    auto& oneShot = param ("oneShot3");
    EXPECT_EQ (oneShot.getText (1.0f, 100), "One Shot");
    EXPECT_EQ (oneShot.getText (0.0f, 100), "Loop");

    // A leading number other than zero counts as on, even a negative one with letters after it.
    // "on" is not enough to mean "one", so it gives Loop.
    const std::pair<const char*, float> parsed[] = {
        { "one shot", 1.0f }, { "ONE", 1.0f }, { "1", 1.0f }, { " -3x", 1.0f },
        { "Loop", 0.0f },     { "0", 0.0f },   { "", 0.0f },  { "on", 0.0f },
    };

    for (auto [text, value] : parsed)
        EXPECT_EQ (oneShot.getValueForText (text), value) << text;
}

TEST_F (ProcessorFixture, MinMaxTextsWithoutTarget)
{
    auto& min = param ("min");
    EXPECT_EQ (min.getText (0.254f, 100), "25 %");
    EXPECT_EQ (min.getText (0.996f, 100), "100 %");
    // 0.125 and 12.5 are both exact in binary, so this is a true tie and not a rounding accident.
    EXPECT_EQ (min.getText (0.125f, 100), "12 %"); // halves go to the even neighbour
    EXPECT_FLOAT_EQ (min.getValueForText ("50"), 0.5f);
    // Parsing keeps the fraction that the shown text would round away, and the percent sign is
    // optional.
    EXPECT_FLOAT_EQ (param ("max4").getValueForText ("12.5 %"), 0.125f);
    EXPECT_FLOAT_EQ (min.getValueForText ("abc"), 0.0f);
}

TEST_F (ProcessorFixture, IdentityAndPrograms)
{
    EXPECT_EQ (processor.getName(), "Veltra Instrument");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.getPluginHasMainInput());

    // Fatal on failure, since getBus() gives null for a bus that does not exist.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelCountOfBus (true, 0), 2);
    EXPECT_EQ (processor.getChannelCountOfBus (false, 0), 2);
}

TEST_F (ProcessorFixture, FreshInstanceHasItsOwnHueAndRandomCells)
{
    const auto hue = processor.accentHue.load();
    EXPECT_GE (hue, 0.0f);
    EXPECT_LT (hue, 1.0f);
    // The hue is a whole number of degrees stored as a fraction of the circle: 90 degrees is 0.25.
    // The tolerance absorbs float rounding.
    EXPECT_NEAR (hue * 360.0f, std::round (hue * 360.0f), 1.0e-3f);

    for (auto& layer : processor.layers)
    {
        ASSERT_EQ (layer.pattern.cells.size(), 4u);
        EXPECT_EQ (layer.audioPattern.cells.size(), 4u);
    }

    VeltraProcessor other;
    // One differing cell in any layer is enough, so single cells may match by chance without
    // failing the test.
    auto differs = false;

    for (size_t i = 0; i < processor.layers.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            differs = differs || other.layers[i].pattern.cells[c].a != processor.layers[i].pattern.cells[c].a;

    EXPECT_TRUE (differs);
}

TEST (BusLayouts, InstrumentAcceptsMonoOrStereoOutAndAnOptionalSidechain)
{
    VeltraProcessor processor;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool supported;
    };

    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },          { Set::mono(), Set::mono(), true },
        { Set::disabled(), Set::stereo(), true },        { Set::quadraphonic(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },  { Set::stereo(), Set::disabled(), false },
    };

    for (auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // A disabled side-chain still needs its entry: JUCE refuses a layout whose bus counts
        // differ from the processor's.
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
