/*
 * Checks how InstrumentBlock converts samples between mono and stereo, and how it sizes its
 * scratch buffer for a plug-in. The conversion cases run twice, into a buffer full of marker
 * values and into a cleared one. This shows both which samples are written and whether JUCE's
 * cleared flag stays truthful. The prepare tests build a FakeProcessor with the wanted channel
 * counts and read the block's size fields and scratch buffer afterwards.
 */
#include "tests/support/AllocationCounter.h"
#include "FakeProcessor.h"
#include "hosting/InstrumentBlock.h"

#include <gtest/gtest.h>

namespace torvane::hosting::test
{

using veltra::test::AllocationCounter;
namespace
{

// No conversion of the source yields 9, since its values run from 1 to 6, so a sample still
// holding it was not written.
constexpr float untouched = 9.0f;

/** Two channels of four samples: 1 2 3 4 and 3 4 5 6. */
juce::AudioBuffer<float> makeSource()
{
    // The channels differ by 2, so their averages are whole numbers, (1 + 3) / 2 = 2 and so on,
    // and can be compared exactly.
    juce::AudioBuffer<float> source (2, 4);

    for (int s = 0; s < 4; ++s)
    {
        source.setSample (0, s, (float) (s + 1));
        source.setSample (1, s, (float) (s + 3));
    }

    return source;
}

/** Three channels of four samples, every one holding the marker value. */
juce::AudioBuffer<float> makeDest()
{
    juce::AudioBuffer<float> dest (3, 4);

    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (dest.getWritePointer (ch), untouched, 4);

    return dest;
}

// Uses read pointers only, which leave the buffer's cleared flag as it was.
std::vector<std::vector<float>> contents (const juce::AudioBuffer<float>& buffer)
{
    std::vector<std::vector<float>> channels;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());

    return channels;
}

using Channels = std::vector<std::vector<float>>;

struct ConvertCase
{
    const char* name;
    // The counts passed to convert(), not the sizes of the buffers, which stay at two and three
    // channels.
    int sourceChannels, destChannels;
    Channels expected; // three samples converted; the fourth sample and the third channel untouched
};

void PrintTo (const ConvertCase& c, std::ostream* os) { *os << c.name; }

class Convert : public testing::TestWithParam<ConvertCase>
{
};

TEST_P (Convert, MovesTheFirstOneOrTwoChannels)
{
    const auto& c = GetParam();
    const auto source = makeSource();
    auto dest = makeDest();

    // Converts three of the four samples, so that a write past the requested length shows up.
    InstrumentBlock::convert (source, c.sourceChannels, dest, c.destChannels, 3);

    EXPECT_EQ (contents (dest), c.expected);
    // A flag left on would make JUCE treat the new samples as silence; a later clear(), for one,
    // would do nothing.
    EXPECT_FALSE (dest.hasBeenCleared());
}

TEST_P (Convert, IntoACleanedBufferWritesTheSameValues)
{
    const auto& c = GetParam();
    const auto source = makeSource();
    auto dest = makeDest();
    dest.clear();

    InstrumentBlock::convert (source, c.sourceChannels, dest, c.destChannels, 3);

    EXPECT_FALSE (dest.hasBeenCleared());

    // Whatever the converter did not write was zeroed by the clear.
    auto expected = c.expected;

    for (auto& channel : expected)
        for (auto& sample : channel)
            if (sample == untouched)
                sample = 0.0f;

    EXPECT_EQ (contents (dest), expected);
}

// Round brackets give four copies of the marker; braces would give the two values 4 and 9.
const std::vector<float> unwritten (4, untouched);

// The function at the end names each test after its case, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P (
    Cases, Convert,
    testing::Values (
        ConvertCase { "StereoIntoMonoAverages", 2, 1, { { 2, 3, 4, untouched }, unwritten, unwritten } },
        ConvertCase { "MonoIntoStereoDuplicates", 1, 2, { { 1, 2, 3, untouched }, { 1, 2, 3, untouched }, unwritten } },
        ConvertCase { "StereoIntoStereoCopies", 2, 2, { { 1, 2, 3, untouched }, { 3, 4, 5, untouched }, unwritten } },
        ConvertCase { "MonoIntoMonoCopies", 1, 1, { { 1, 2, 3, untouched }, unwritten, unwritten } }),
    [] (const testing::TestParamInfo<ConvertCase>& param) { return std::string (param.param.name); });

// The destination starts full of markers, so a silent source cannot simply be skipped: zeros have
// to be written. The third channel lies outside both counts and keeps its marker.
TEST (ConvertClearFlags, SilentSourceSilencesTheDestination)
{
    for (const auto& [sourceChannels, destChannels] : { std::pair { 2, 1 }, { 1, 2 }, { 2, 2 } })
    {
        auto source = makeSource();
        source.clear();
        auto dest = makeDest();

        InstrumentBlock::convert (source, sourceChannels, dest, destChannels, 4);

        for (int ch = 0; ch < destChannels; ++ch)
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ (dest.getSample (ch, s), 0.0f) << sourceChannels << " into " << destChannels;

        EXPECT_EQ (dest.getSample (2, 0), untouched);
    }
}

TEST (ConvertClearFlags, SilentIntoSilentStaysMarkedClear)
{
    auto source = makeSource();
    source.clear();
    auto dest = makeDest();
    dest.clear();

    // Taking a write pointer drops the flag even if only zeros are written, so neither direction
    // may take one here.
    InstrumentBlock::convert (source, 2, dest, 1, 4);
    InstrumentBlock::convert (source, 1, dest, 2, 4);

    EXPECT_TRUE (dest.hasBeenCleared());
}

TEST (ConvertClearFlags, CountsBeyondTheBuffersAreNotFollowed)
{
    juce::AudioBuffer<float> source (1, 4), dest (1, 2);
    juce::FloatVectorOperations::fill (source.getWritePointer (0), 0.25f, 4);
    dest.clear();

    // Asks for two channels and four samples where the buffers share one channel and two samples.
    // Only that common part is written.
    InstrumentBlock::convert (source, 2, dest, 2, 4);

    EXPECT_EQ (contents (dest), (Channels { { 0.25f, 0.25f } }));
}

TEST (Convert, AllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be watched here";

    const auto source = makeSource();
    auto dest = makeDest();

    // Counting starts here, after the buffers have made their own allocations.
    AllocationCounter counter;
    InstrumentBlock::convert (source, 2, dest, 1, 4);
    InstrumentBlock::convert (source, 1, dest, 2, 4);
    InstrumentBlock::convert (source, 2, dest, 2, 4);
    EXPECT_EQ (counter.allocations(), 0u);
}

struct PrepareCase
{
    int inputs, outputs, channels;
};

TEST (InstrumentBlockPrepare, SizesForTheLargerChannelCount)
{
    // The larger side decides: 4 in and 2 out need 4 channels. A count of 0 adds no bus, and with
    // none at all the scratch buffer has no channels but still reports 32 samples.
    for (const auto c : { PrepareCase { 0, 2, 2 }, PrepareCase { 4, 2, 4 }, PrepareCase { 1, 2, 2 },
                          PrepareCase { 0, 0, 0 } })
    {
        std::vector<FakeBus> ins, outs;

        if (c.inputs > 0)
            ins.push_back ({ juce::AudioChannelSet::discreteChannels (c.inputs), true });

        if (c.outputs > 0)
            outs.push_back ({ juce::AudioChannelSet::discreteChannels (c.outputs), true });

        FakeProcessor plugin (ins, outs);
        InstrumentBlock block;
        block.prepare (plugin, 32);

        EXPECT_EQ (block.channels, c.channels) << c.inputs << " in, " << c.outputs << " out";
        EXPECT_EQ (block.blockSize, 32);
        EXPECT_EQ (block.scratch.getNumChannels(), c.channels);
        EXPECT_EQ (block.scratch.getNumSamples(), 32);
    }
}

TEST (InstrumentBlockPrepare, RestoresTheFullBlockAfterTheRoadShrankIt)
{
    FakeProcessor plugin ({}, { { juce::AudioChannelSet::stereo(), true } });
    InstrumentBlock block;
    block.prepare (plugin, 32);

    // The audio road narrows the scratch buffer to a short last sub-block.
    block.scratch.setSize (2, 4, false, false, true);
    // Same plug-in and block size as before, so prepare() must not take unchanged arguments as a
    // reason to do nothing.
    block.prepare (plugin, 32);

    EXPECT_EQ (block.scratch.getNumChannels(), 2);
    EXPECT_EQ (block.scratch.getNumSamples(), 32);
}

} // namespace
} // namespace torvane::hosting::test
