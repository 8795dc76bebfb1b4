/*
 * Pins the kit's colours, accent hues, alpha arithmetic and fonts to exact values. The colour
 * tests mostly compare packed ARGB numbers, so a shift of one step in a channel shows up. One
 * colour is taken at namespace scope to show that the palette can be read before main starts. The
 * accent tests build on each other: first hue to colour, then random hues, then the lookup that
 * finds the hue through a component's look and feel.
 */
#include "kit/Fonts.h"
#include "kit/LookAndFeel.h"
#include "kit/Palette.h"

#include <gtest/gtest.h>

namespace
{
using torvane::Palette;

// Made while the program's statics are set up, in no set order with the kit's own.
const auto madeAtStart = Palette::surface().withAlpha ((juce::uint8) 0x80);

TEST (Palette, ConstantsAndAccentNameAreTheKitsOwn)
{
    const std::pair<juce::Colour, juce::uint32> table[] = {
        { Palette::background(), 0xFF1D1E20 }, { Palette::text(), 0xFFA9A9B3 },   { Palette::muted(), 0xFF6F7078 },
        { Palette::strong(), 0xFFE4E4E7 },     { Palette::icon(), 0xFF8A8B93 },   { Palette::iconHover(), 0xFFDCDCE0 },
        { Palette::surface(), 0xFF26272A },    { Palette::active(), 0xFFF2D85A },
    };

    for (auto& [colour, argb] : table)
        EXPECT_EQ (colour.getARGB(), argb);

    EXPECT_EQ (torvane::InstanceAccent::propertyId.toString(), "accentHue");
}

TEST (Palette, ColoursAreReadyForStaticsOfOtherFiles)
{
    EXPECT_EQ (madeAtStart.getARGB(), 0x8026272Au);
}

TEST (AccentColour, FollowsHueWithFixedSaturationAndLightness)
{
    // The largest channel stays at F2 and the smallest at 5A while the hue moves the third between
    // them. At 30 degrees green is half-way up, 90 + 152 / 2 = 166 = A6; at 200 degrees it has
    // fallen a third of the way from F2, 242 - 51 = 191 = BF.
    const std::pair<double, juce::uint32> table[] = {
        { 0.0, 0xFFF25A5A },           { 30.0 / 360.0, 0xFFF2A65A },  { 60.0 / 360.0, 0xFFF2F25A },
        { 120.0 / 360.0, 0xFF5AF25A }, { 200.0 / 360.0, 0xFF5ABFF2 }, { 240.0 / 360.0, 0xFF5A5AF2 },
        { 300.0 / 360.0, 0xFFF25AF2 },
    };

    for (auto& [hue, argb] : table)
        EXPECT_EQ (torvane::accentColour ((float) hue).getARGB(), argb) << "hue " << hue * 360.0;
}

TEST (AccentColour, HuesOutsideTheCircleWrap)
{
    EXPECT_EQ (torvane::accentColour (1.0f).getARGB(), 0xFFF25A5Au);
    EXPECT_EQ (torvane::accentColour (-2.0f / 3.0f).getARGB(), torvane::accentColour (1.0f / 3.0f).getARGB());
    EXPECT_EQ (torvane::accentColour (2.0f + 240.0f / 360.0f).getARGB(), 0xFF5A5AF2u);
}

TEST (RandomHue, IsAWholeDegreeBelowOneTurn)
{
    auto largest = 0.0f;

    // With 360 equally likely degrees, 5000 draws miss 359 less than once in a million runs, so
    // the check on the largest hue is steady.
    for (int i = 0; i < 5000; ++i)
    {
        const auto hue = torvane::randomHue();
        ASSERT_GE (hue, 0.0f);
        ASSERT_LT (hue, 1.0f);

        const auto degrees = hue * 360.0f;
        ASSERT_NEAR (degrees, std::round (degrees), 1.0e-3f);
        largest = juce::jmax (largest, hue);
    }

    EXPECT_FLOAT_EQ (largest, 359.0f / 360.0f);
}

TEST (Palette, MultipliedAlphaRoundsHalvesUp)
{
    // 0.7 x 255 = 178.5 gives 179 and 0.5 x 255 = 127.5 gives 128; amounts outside 0 to 1 are held
    // at the ends.
    const std::pair<float, int> table[] = { { 0.7f, 179 }, { 0.6f, 153 }, { 0.5f, 128 }, { 0.0f, 0 },
                                            { 1.0f, 255 }, { 2.0f, 255 }, { -1.0f, 0 } };

    for (auto& [amount, alpha] : table)
        EXPECT_EQ (torvane::withMultipliedAlpha (Palette::muted(), amount).getAlpha(), alpha) << amount;

    // The amount scales the alpha already there, 128 x 0.5 = 64, and leaves red, green and blue as
    // they were.
    EXPECT_EQ (torvane::withMultipliedAlpha (Palette::muted().withAlpha ((juce::uint8) 0x80), 0.5f).getAlpha(), 64);
    EXPECT_EQ (torvane::withMultipliedAlpha (Palette::muted(), 0.7f).withAlpha ((juce::uint8) 255), Palette::muted());
}

TEST (AccentFor, UsesTheNearestKitLookAndFeelElseIconHover)
{
    juce::Component parent, child;
    parent.addChildComponent (child);

    EXPECT_EQ (torvane::accentFor (child), Palette::iconHover());

    juce::LookAndFeel_V4 other;
    parent.setLookAndFeel (&other);
    EXPECT_EQ (torvane::accentFor (child), Palette::iconHover());

    torvane::LookAndFeel kit;
    auto hue = 0.0f;
    kit.hueSource = [&hue] { return hue; };
    parent.setLookAndFeel (&kit);
    EXPECT_EQ (torvane::accentFor (child).getARGB(), 0xFFF25A5Au);

    // Read afresh on every call, so a changed hue shows at the next paint.
    hue = 120.0f / 360.0f;
    EXPECT_EQ (torvane::accentFor (child).getARGB(), 0xFF5AF25Au);

    // kit is declared after parent and so is destroyed first; the parent has to let go of it
    // before that.
    parent.setLookAndFeel (nullptr);
}

TEST (Fonts, RegularAndMediumAtTheGivenHeight)
{
    const auto regular = torvane::Fonts::regular (13.0f);
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);
    EXPECT_FALSE (regular.isBold());
    EXPECT_FALSE (regular.isItalic());
    EXPECT_EQ (regular.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    const auto medium = torvane::Fonts::medium (18.0f);
    EXPECT_FLOAT_EQ (medium.getHeight(), 18.0f);
    EXPECT_EQ (medium.getTypefaceStyle(), "Medium");
    EXPECT_EQ (medium.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_GT (medium.getStringWidthFloat ("VELTRA"), 0.0f);
}
} // namespace
