/*
 * Calls the look-and-feel's colour, font, layout and drawing methods directly and compares the
 * results with the palette and with geometry worked out by hand. Most drawing tests paint into a
 * fresh Canvas, then read colours and device-space bounds from its renderer's list of fills
 * instead of looking at pixels. That list is in paint order, so first and last entries stand for
 * the bottom and top layers, and a path count shows whether an optional part was drawn. Widgets
 * serve as carriers of state such as size, enablement or hover, and none of them needs a window.
 */
#include "KitTestSupport.h"

#include "kit/Fonts.h"
#include "kit/Knob.h"
#include "kit/LookAndFeel.h"
#include "kit/Palette.h"

#include <gtest/gtest.h>

namespace
{
using torvane::Palette;
using torvane::test::Canvas;

const auto transparent = juce::Colours::transparentBlack;

// Compares edge by edge with a tolerance, because the bounds come out of float arithmetic and path
// transforms and are rarely exact. EXPECT rather than ASSERT lets one failure report all the sides
// that are off.
void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance = 0.02f)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance);
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance);
}

TEST (LookAndFeel, MapsTheWidgetColoursOntoThePalette)
{
    torvane::LookAndFeel lf;
    // The cast selects the byte overload of withAlpha. A plain int would be ambiguous between the
    // byte and the float version.
    const auto selection = Palette::muted().withAlpha ((juce::uint8) 0x80);

    // The IDs are given as numbers, so the table pins the values themselves.
    const std::pair<int, juce::Colour> table[] = {
        { 0x1005700, Palette::background() },
        { 0x1001400, Palette::strong() },
        { 0x1001500, transparent },
        { 0x1001700, transparent },
        { 0x1001600, selection },
        { 0x1000281, Palette::text() },
        { 0x1000285, transparent },
        { 0x1000201, Palette::strong() },
        { 0x1000200, Palette::surface() },
        { 0x1000205, transparent },
        { 0x1000206, Palette::muted() },
        { 0x1000202, selection },
        { 0x1000204, Palette::strong() },
        { 0x1000B00, Palette::surface() },
        { 0x1000A00, Palette::text() },
        { 0x1000C00, transparent },
        { 0x1000F00, Palette::muted() },
        { 0x1000E00, Palette::muted() },
        { 0x1000700, Palette::surface() },
        { 0x1000600, Palette::text() },
        { 0x1000900, juce::Colour (0xFF515254) },
        { 0x1000800, Palette::strong() },
        { 0x1000100, Palette::surface() },
        { 0x1000101, Palette::surface() },
        { 0x1000102, Palette::strong() },
        { 0x1000103, Palette::strong() },
        { 0x1006501, Palette::text() },
        { 0x1006502, Palette::strong() },
        { 0x1006503, Palette::muted() },
    };

    // Comparing packed ARGB values makes a failure print integers, and the ID is shown in hex so
    // that it can be searched for in the table.
    for (auto& [id, colour] : table)
        EXPECT_EQ (lf.findColour (id).getARGB(), colour.getARGB()) << "colour ID 0x" << std::hex << id;

    // The JUCE names behind the numbers, for the IDs most easily mixed up.
    EXPECT_EQ (juce::PopupMenu::highlightedBackgroundColourId, 0x1000900);
    EXPECT_EQ (juce::Slider::textBoxHighlightColourId, 0x1001600);
    EXPECT_EQ (juce::CaretComponent::caretColourId, 0x1000204);

    // Colours outside the table keep LookAndFeel_V4's scheme.
    juce::LookAndFeel_V4 v4;
    // A fresh LookAndFeel_V4 supplies the expected colours, so no copy of its scheme has to be
    // kept here.
    EXPECT_EQ (lf.findColour (juce::ScrollBar::thumbColourId), v4.findColour (juce::ScrollBar::thumbColourId));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::textColourId), v4.findColour (juce::TooltipWindow::textColourId));

    // The brightening the kit relies on, as the framework computes it.
    EXPECT_EQ (Palette::surface().brighter (0.15f).getARGB(), 0xFF424345u);
}

TEST (LookAndFeel, AccentHueComesFromTheSourceElseTheFallback)
{
    torvane::LookAndFeel lf;
    EXPECT_FLOAT_EQ (lf.getAccentHue(), lf.fallbackHue);
    // The fallback must be a whole number of degrees once scaled from 0..1 to 0..360. The
    // tolerance absorbs float rounding.
    EXPECT_NEAR (lf.fallbackHue * 360.0f, std::round (lf.fallbackHue * 360.0f), 1.0e-3f);

    std::atomic<float> hue{ 0.25f };
    // The source is read again on each call: storing 0.5 in the atomic changes the result without
    // setting hueSource again, so caching the first hue would fail here.
    lf.hueSource = [&hue] { return hue.load(); };
    EXPECT_FLOAT_EQ (lf.getAccentHue(), 0.25f);
    hue = 0.5f;
    EXPECT_FLOAT_EQ (lf.getAccentHue(), 0.5f);
}

TEST (LookAndFeel, FontsOfTheFrameworkWidgets)
{
    torvane::LookAndFeel lf;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    // Set to 30 so that the 15 expected below cannot be the label's own height passed through.
    label.setFont (juce::Font (30.0f));

    // The button height of 80 is far larger than the text, which shows that the font does not grow
    // to fill a tall button. The kerning factor is a proportion of the font height.
    const auto buttonFont = lf.getTextButtonFont (button, 80);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (buttonFont.getExtraKerningFactor(), 0.12f);
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 15.0f);

    juce::Slider slider;
    // The caller owns the label that createSliderTextBox returns, hence the unique_ptr.
    std::unique_ptr<juce::Label> textBox (lf.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (textBox->getFont().getHeight(), 15.0f);
    EXPECT_EQ (textBox->getJustificationType(), juce::Justification (juce::Justification::centred));

    box.setBounds (0, 0, 120, 26);
    juce::Label text;
    lf.positionComboBoxText (box, text);
    // The text runs from x = 8 to 94, which leaves 120 - 94 = 26 on the right for the arrow, as
    // much as the box is high.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (8, 0, 86, 26));
    EXPECT_FLOAT_EQ (text.getFont().getHeight(), 12.0f);
}

TEST (LookAndFeel, ButtonBackgroundBrightensOnceForHoverOrPress)
{
    torvane::LookAndFeel lf;
    juce::TextButton button;
    button.setBounds (0, 0, 60, 24);
    const auto base = juce::Colour (0xFF404040);

    struct Case
    {
        bool highlighted, down;
        juce::Colour expected;
    };

    // The last row has both flags set and expects the press amount alone. Brightening by 0.2 and
    // then by 0.35 would give a lighter colour and fail.
    const Case cases[] = {
        { false, false, base },
        { true, false, base.brighter (0.2f) },
        { false, true, base.brighter (0.35f) },
        { true, true, base.brighter (0.35f) },
    };

    for (auto& c : cases)
    {
        Canvas canvas (60, 24);
        lf.drawButtonBackground (canvas.g, button, base, c.highlighted, c.down);
        const auto paths = canvas.renderer.paths();
        // ASSERT stops the test before paths[0] is read from an empty list. Rectangle fills are
        // not in paths(), so the background has to be filled as a path.
        ASSERT_EQ (paths.size(), 1u);
        EXPECT_EQ (paths[0].colour, c.expected) << c.highlighted << c.down;
        expectRect (paths[0].bounds, { 0, 0, 60, 24 });
    }
}

TEST (LookAndFeel, ToggleButtonBoxAndTextFollowTheHeight)
{
    // Declared before the toggle, so that the toggle is destroyed first even when a failed ASSERT
    // returns early and skips the reset at the end.
    torvane::LookAndFeel lf;
    juce::ToggleButton toggle ("Snap");
    toggle.setLookAndFeel (&lf);
    toggle.setBounds (0, 0, 100, 20);

    {
        Canvas canvas (100, 20);
        lf.drawToggleButton (canvas.g, toggle, false, false);
        const auto paths = canvas.renderer.paths();
        ASSERT_EQ (paths.size(), 1u);
        // The box side is 0.44 x 20 = 8.8, centred in a square as wide as the button is high: (20
        // - 8.8) / 2 = 5.6.
        expectRect (paths[0].bounds, { 5.6f, 5.6f, 8.8f, 8.8f });
        EXPECT_EQ (paths[0].colour, Palette::surface());

        const auto glyphs = canvas.renderer.glyphsIn (Palette::text());
        ASSERT_FALSE (glyphs.empty());
        // A glyph's recorded bounds hold its origin only, so this is where the text starts: at x =
        // 20, just past that square.
        EXPECT_NEAR (glyphs.front().bounds.getX(), 20.0f, 0.01f);
    }

    toggle.setToggleState (true, juce::dontSendNotification);
    Canvas canvas (100, 20);
    lf.drawToggleButton (canvas.g, toggle, true, false);
    const auto paths = canvas.renderer.paths();
    ASSERT_EQ (paths.size(), 2u);
    EXPECT_EQ (paths[0].colour, Palette::surface().brighter (0.2f));
    // The tick is half the box, 4.4, about the same centre: 7.8 + 2.2 = 10.
    expectRect (paths[1].bounds, { 7.8f, 7.8f, 4.4f, 4.4f });
    EXPECT_EQ (paths[1].colour, Palette::strong());
    EXPECT_FALSE (canvas.renderer.glyphsIn (Palette::strong()).empty());

    toggle.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ComboBoxArrowInsetComesFromTheHeight)
{
    torvane::LookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setBounds (0, 0, 120, 26);

    Canvas canvas (120, 26);
    // The button rectangle is passed as zeros, so the arrow can be placed only from the box's
    // size. It is a square of 0.24 x 26 = 6.24, inset by 0.38 x 26 = 9.88: x = 120 - 9.88 - 6.24 =
    // 103.88. Its centre, x = 107, is the middle of the 26 that positionComboBoxText leaves free.
    lf.drawComboBox (canvas.g, 120, 26, false, 0, 0, 0, 0, box);
    const auto paths = canvas.renderer.paths();
    ASSERT_EQ (paths.size(), 2u);
    expectRect (paths[0].bounds, { 0, 0, 120, 26 });
    EXPECT_EQ (paths[0].colour, Palette::surface());

    // Arrow area (103.88, 9.88, 6.24, 6.24); the triangle spans its width and
    // 0.25 .. 0.85 of its height.
    expectRect (paths[1].bounds, { 103.88f, 9.88f + 0.25f * 6.24f, 6.24f, 0.6f * 6.24f });
    EXPECT_EQ (paths[1].colour, Palette::muted());

    box.setLookAndFeel (nullptr);
}

struct RotaryCase
{
    const char* name;
    bool bipolar;
    float position;
    size_t expectedPaths; // track, [value arc], pointer
};

TEST (LookAndFeel, RotarySliderDrawsAValueArcOnlyAwayFromItsOrigin)
{
    torvane::LookAndFeel lf;
    // JUCE measures rotary angles clockwise from twelve o'clock. The sweep is 270 degrees, from
    // lower left to lower right, and its middle is 2 pi, straight up.
    const auto start = 1.25f * juce::MathConstants<float>::pi;
    const auto end = 2.75f * juce::MathConstants<float>::pi;

    // The value arc starts at the sweep's beginning, or at its centre for a bipolar slider, and is
    // left out when it would have no length. The last case puts the value before the origin, where
    // the arc runs backwards and must still be drawn.
    const RotaryCase cases[] = {
        { "at start", false, 0.0f, 2 },
        { "mid", false, 0.5f, 3 },
        { "bipolar at centre", true, 0.5f, 2 },
        { "bipolar left", true, 0.2f, 3 },
    };

    for (auto& c : cases)
    {
        juce::Slider slider;
        // The bipolar style is read from the slider's property set, so a plain juce::Slider is
        // enough here.
        slider.getProperties().set ("bipolar", c.bipolar);

        Canvas canvas (100, 100);
        lf.drawRotarySlider (canvas.g, 0, 0, 100, 100, c.position, start, end, slider);
        const auto paths = canvas.renderer.paths();
        ASSERT_EQ (paths.size(), c.expectedPaths) << c.name;
        EXPECT_EQ (paths.front().colour, Palette::surface()) << c.name;
        EXPECT_EQ (paths.back().colour, Palette::text()) << c.name;
    }
}

TEST (LookAndFeel, RotaryPointerRunsFromAThirdToTwoThirdsOfTheRadius)
{
    torvane::LookAndFeel lf;
    juce::Slider slider;
    const auto start = 1.25f * juce::MathConstants<float>::pi;
    const auto end = 2.75f * juce::MathConstants<float>::pi;

    // Area 92 x 92 after the inset of 4: centre (50, 50), r = 46, stroke 3.45
    // wide with round caps. Half-way the pointer points straight up.
    Canvas canvas (100, 100);
    lf.drawRotarySlider (canvas.g, 0, 0, 100, 100, 0.5f, start, end, slider);
    const auto pointer = canvas.renderer.paths().back().bounds;
    // Round caps lengthen the line by half its width at both ends, 1.725 here. The top is
    // therefore 50 - 30.36 - 1.725 = 17.915 and the bottom 50 - 13.8 + 1.725 = 37.925.
    const auto halfStroke = 0.5f * 0.075f * 46.0f;
    EXPECT_NEAR (pointer.getCentreX(), 50.0f, 0.01f);
    EXPECT_NEAR (pointer.getY(), 50.0f - 0.66f * 46.0f - halfStroke, 0.05f);
    EXPECT_NEAR (pointer.getBottom(), 50.0f - 0.3f * 46.0f + halfStroke, 0.05f);

    // The track's outer edge lies at 0.88 r plus half the stroke.
    const auto track = canvas.renderer.paths().front().bounds;
    // The sweep passes through twelve o'clock, so the track's top is its full outer radius above
    // the centre: 50 - 40.48 - 1.725 = 7.795.
    EXPECT_NEAR (track.getY(), 50.0f - 0.88f * 46.0f - halfStroke, 0.1f);
}

TEST (LookAndFeel, RotaryColourFollowsEnablementHoverAndPlaceholder)
{
    torvane::LookAndFeel lf;
    // Fixes the accent at 120 degrees, pure green, which is why the expected colour has a high
    // green (F2) and equal, lower red and blue (5A).
    lf.hueSource = [] { return 120.0f / 360.0f; };
    const auto start = 1.25f * juce::MathConstants<float>::pi;
    const auto end = 2.75f * juce::MathConstants<float>::pi;

    // The pointer is painted last, so the last path gives its colour whether or not a value arc
    // was drawn. A new Canvas for each call keeps earlier fills out.
    auto pointerColour = [&] (juce::Slider& slider, float position)
    {
        Canvas canvas (100, 100);
        lf.drawRotarySlider (canvas.g, 0, 0, 100, 100, position, start, end, slider);
        return canvas.renderer.paths().back().colour;
    };

    juce::Component parent;
    juce::Slider plain;
    parent.addAndMakeVisible (plain);
    // Only the parent is disabled. The slider counts as disabled through it, so the drawing has to
    // respect inherited enablement.
    parent.setEnabled (false);
    EXPECT_EQ (pointerColour (plain, 0.5f), Palette::muted());

    torvane::Knob knob;
    // With a range of 0 to 1 a value is also its position along the sweep, so 0.5 lands on the
    // middle.
    knob.setRange (0.0, 1.0);
    knob.setValue (0.25);
    // Setting the amount directly gives a fully hovered knob without running the fade's timer.
    knob.fade.amount = 1.0f;
    EXPECT_EQ (pointerColour (knob, 0.9f).getARGB(), 0xFF5AF25Au);

    knob.fade.amount = 0.5f;
    EXPECT_EQ (pointerColour (knob, 0.9f), Palette::text().interpolatedWith (juce::Colour (0xFF5AF25A), 0.5f));

    // A placeholder is dimmed whatever its hover, and draws its preview value.
    knob.placeholder = true;
    knob.fade.amount = 1.0f;
    const auto dimmed = pointerColour (knob, 0.9f);
    // 153 is 0.6 x 255. The next check restores full alpha so that the colour can be compared on
    // its own.
    EXPECT_EQ (dimmed.getAlpha(), 153);
    EXPECT_EQ (dimmed.withAlpha ((juce::uint8) 255), Palette::muted());

    // The knob's own value (0.25), not the caller's position, sets the pointer;
    // the preview value replaces it. Value 0.5 points straight up.
    knob.previewValue = 0.5;
    Canvas canvas (100, 100);
    lf.drawRotarySlider (canvas.g, 0, 0, 100, 100, 0.9f, start, end, knob);
    EXPECT_NEAR (canvas.renderer.paths().back().bounds.getCentreX(), 50.0f, 0.01f);
}

TEST (LookAndFeel, TooltipOpensBelowRightUnlessThatLeavesTheArea)
{
    torvane::LookAndFeel lf;
    const juce::Rectangle<int> area (0, 0, 800, 600);
    const juce::String tip ("Double-click to reset");
    // The text is measured through the same layout call, so the expected sizes hold whatever the
    // font's metrics are on the machine.
    const auto layout = lf.layoutTooltip (tip);
    const auto tw = (int) std::ceil (layout.getWidth());
    const auto th = (int) std::ceil (layout.getHeight());

    // The tip opens 12 right of and 18 below the pointer, and is 16 wider and 10 higher than its
    // text.
    EXPECT_EQ (lf.getTooltipBounds (tip, { 100, 100 }, area), juce::Rectangle<int> (112, 118, tw + 16, th + 10));

    const auto corner = lf.getTooltipBounds (tip, { 790, 590 }, area);
    // Flipped to the other side, the tip ends 4 left of the pointer and 6 above it: 790 - 4 - (tw
    // + 16) = 790 - tw - 20, and 590 - 6 - (th + 10) = 590 - th - 16.
    EXPECT_EQ (corner, juce::Rectangle<int> (790 - tw - 20, 590 - th - 16, tw + 16, th + 10));
    EXPECT_TRUE (area.contains (corner));

    // An area smaller than the tip cuts it to size and keeps it inside.
    const juce::Rectangle<int> tiny (10, 10, 40, 12);
    EXPECT_EQ (lf.getTooltipBounds (tip, { 20, 15 }, tiny), tiny);
}

TEST (LookAndFeel, LongTooltipsWrapIntoBalancedLines)
{
    torvane::LookAndFeel lf;
    const juce::String tip ("Drag up or down to change the value; double-click to return it to the layer's "
                            "default, or hold Shift for finer steps while dragging.");
    const auto layout = lf.layoutTooltip (tip);

    // With a single line the shortest and longest widths would be equal and the balance check
    // below would prove nothing.
    ASSERT_GT (layout.getNumLines(), 1);
    EXPECT_LE (layout.getWidth(), 230.0f);

    auto shortest = 1.0e9f, longest = 0.0f;

    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto width = layout.getLine (i).getLineBoundsX().getLength();
        shortest = juce::jmin (shortest, width);
        longest = juce::jmax (longest, width);
    }

    // Rules out a short leftover line: if the longest is 220 wide, the others must exceed 132.
    EXPECT_GT (shortest, 0.6f * longest);

    // Wide enough for the widest text allowed, 230, plus 8 of padding on both sides.
    Canvas canvas (250, 80);
    lf.drawTooltip (canvas.g, tip, 250, 80);
    ASSERT_FALSE (canvas.renderer.fills.empty());
    // Looks at all fills, not only paths, so the background may be a rectangle or a path as long
    // as it comes first.
    EXPECT_EQ (canvas.renderer.fills.front().colour, Palette::surface().brighter (0.12f));
    const auto glyphs = canvas.renderer.glyphsIn (Palette::text());
    ASSERT_FALSE (glyphs.empty());
    EXPECT_GE (glyphs.front().bounds.getX(), 8.0f);
}

TEST (LookAndFeel, CornerResizerDrawsThreeDiagonals)
{
    torvane::LookAndFeel lf;

    for (auto active : { false, true })
    {
        Canvas canvas (16, 16);
        lf.drawCornerResizer (canvas.g, 16, 16, active, false);
        const auto paths = canvas.renderer.paths();
        ASSERT_EQ (paths.size(), 3u);

        // For k = 0.35 the line runs from (5.6, 16) to (16, 5.6). Larger factors give shorter
        // lines nearer the corner, and the order here is the paint order.
        const float ks[] = { 0.35f, 0.65f, 0.95f };

        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (paths[i].colour, active ? Palette::text() : Palette::surface().brighter (0.3f));
            // A 1-pixel line from (k w, h) to (w, k h).
            EXPECT_NEAR (paths[i].bounds.getX(), ks[i] * 16.0f, 0.75f);
            EXPECT_NEAR (paths[i].bounds.getY(), ks[i] * 16.0f, 0.75f);
            EXPECT_NEAR (paths[i].bounds.getRight(), 16.0f, 0.75f);
        }
    }
}
} // namespace
