/*
 * Checks how the editor's widgets draw themselves by comparing recorded drawing with positions and
 * colours worked out in advance. paintFills runs one widget's paint into a recording canvas,
 * ofKind picks out paths, glyphs or rectangles in paint order, and expectRect compares bounds, so
 * the tests address a shape by its index in that order. Widget sizes are chosen so that expected
 * coordinates follow from simple gaps and shares. The last test instead renders a whole board of
 * widgets to an image, saves it and samples single pixels, which also brings in child components.
 */
#include "WidgetTestSupport.h"
#include "tests/kit/KitTestSupport.h"

#include "editor/ArrowButton.h"
#include "editor/LayerTabs.h"
#include "editor/MenuButton.h"
#include "editor/NumberField.h"
#include "editor/PlayModeSwitch.h"
#include "editor/SegmentRow.h"
#include "editor/StartButton.h"
#include "kit/Fonts.h"
#include "kit/LookAndFeel.h"
#include "kit/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using torvane::Palette;
using torvane::test::Canvas;
using Fill = torvane::test::RecordingRenderer::Fill;

const juce::Colour redAccent (0xFFF25A5Au); // hue 0

// Rounds to whole pixels because the expected layouts below are built on whole text widths. Extra
// kerning set on the font counts in the result. An unrounded width could move a centred position
// by more than the 0.01 px tolerance.
float width (const juce::Font& font, const juce::String& text)
{
    return std::round (font.getStringWidthFloat (text));
}

// Calls paint directly, so the result holds only what the widget draws itself, in its own
// coordinates, without its children. Set the bounds first, since the canvas takes its size from
// them. The fills are copied out because the canvas ends with this call.
template <typename Widget>
std::vector<Fill> paintFills (Widget& widget)
{
    Canvas canvas (widget.getWidth(), widget.getHeight());
    widget.paint (canvas.g);
    return canvas.renderer.fills;
}

// Keeps the paint order, which is what lets a test say paths[0] for a background and paths[1] for
// the shape drawn over it. It returns copies, so it can be given a temporary list.
std::vector<Fill> ofKind (const std::vector<Fill>& fills, Fill::Kind kind)
{
    std::vector<Fill> result;

    for (auto& f : fills)
        if (f.kind == kind)
            result.push_back (f);

    return result;
}

void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance = 0.01f)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getRight(), expected.getRight(), tolerance);
    EXPECT_NEAR (actual.getBottom(), expected.getBottom(), tolerance);
}

//==============================================================================
TEST (SegmentRowPaint, SelectedSegmentIsFilledAndLabelsTakeTheirColours)
{
    torvane::LookAndFeel lf;
    // Hue 0 turns the accent into redAccent, which cannot be mistaken for the palette colours
    // checked beside it.
    lf.hueSource = [] { return 0.0f; };
    SegmentRow row;
    row.setLookAndFeel (&lf);
    // Four segments with three 3 px gaps fill 93 px exactly: (93 - 9) / 4 = 21 px each, starting
    // at 0, 24, 48 and 72.
    row.setBounds (0, 0, 93, 20);

    // A row without labels must draw nothing at all, not even a background.
    EXPECT_TRUE (paintFills (row).empty());

    row.setLabels ({ "1", "2", "4", "8" });
    row.setSelected (1);
    // One paint now covers three states: segment 0 is idle, segment 1 is selected and segment 3 is
    // fully faded to the accent.
    row.fades[3]->amount = 1.0f;

    const auto fills = paintFills (row);
    const auto paths = ofKind (fills, Fill::path);
    ASSERT_EQ (paths.size(), 1u);
    EXPECT_EQ (paths[0].colour, Palette::surface());
    expectRect (paths[0].bounds, { 24.0f, 0.0f, 21.0f, 20.0f });

    const auto glyphs = ofKind (fills, Fill::glyph);
    ASSERT_EQ (glyphs.size(), 4u);
    EXPECT_EQ (glyphs[0].colour, Palette::muted());
    EXPECT_EQ (glyphs[1].colour, Palette::strong());
    EXPECT_EQ (glyphs[3].colour, redAccent);
    // Only a range is checked, the selected segment's 24 to 45, because the exact x depends on the
    // glyph's width.
    EXPECT_GT (glyphs[1].bounds.getX(), 24.0f);
    EXPECT_LT (glyphs[1].bounds.getX(), 45.0f);

    // An icon painter replaces the labels and paints in the blended colour.
    std::vector<juce::Rectangle<float>> icons;
    // The painter sets no colour of its own, so each recorded mark shows the colour the row had
    // put on the graphics context before the call.
    row.iconPainter = [&icons] (juce::Graphics& g, int, juce::Rectangle<float> r)
    {
        g.fillRect (r.withSizeKeepingCentre (2.0f, 2.0f));
        icons.push_back (r);
    };
    const auto iconFills = paintFills (row);
    EXPECT_TRUE (ofKind (iconFills, Fill::glyph).empty());
    ASSERT_EQ (icons.size(), 4u);
    EXPECT_EQ (icons[2], juce::Rectangle<float> (48.0f, 0.0f, 21.0f, 20.0f));

    const auto marks = ofKind (iconFills, Fill::rectangle);
    ASSERT_EQ (marks.size(), 4u);
    EXPECT_EQ (marks[0].colour, Palette::muted());
    EXPECT_EQ (marks[1].colour, Palette::strong());
    EXPECT_EQ (marks[3].colour, redAccent);

    row.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (MenuButtonPaint, TriangleAndTextFollowTheState)
{
    juce::Component parent;
    MenuButton button;
    parent.setBounds (0, 0, 300, 60);
    button.setBounds (0, 0, 200, 26);
    parent.addAndMakeVisible (button);
    button.setText ("Cutoff", false);
    button.fade.amount = 1.0f; // under the default look-and-feel the accent is iconHover

    // The fade is full in each case, so the first row shows the plain accent, and the others prove
    // that dim, disabled and locked each override it with the muted colour. Only locking removes
    // the triangle.
    const struct
    {
        bool dim, locked, enabled;
        juce::Colour text;
        bool triangle;
    } cases[] = { { false, false, true, Palette::iconHover(), true },
                  { true, false, true, Palette::muted(), true },
                  { false, false, false, Palette::muted(), true },
                  { false, true, true, Palette::muted(), false } };

    for (auto& c : cases)
    {
        button.setText ("Cutoff", c.dim);
        button.setLocked (c.locked);
        // Disabling the parent is enough, because a JUCE component counts as enabled only while
        // its parents are too.
        parent.setEnabled (c.enabled);
        // Set after the state calls, so that the paint sees a full fade whatever those calls did
        // to it.
        button.fade.amount = 1.0f;

        const auto fills = paintFills (button);
        const auto paths = ofKind (fills, Fill::path);
        ASSERT_EQ (paths.size(), c.triangle ? 2u : 1u);
        EXPECT_EQ (paths[0].colour, Palette::surface());
        expectRect (paths[0].bounds, { 0.0f, 0.0f, 200.0f, 26.0f });

        if (c.triangle)
        {
            EXPECT_EQ (paths[1].colour, Palette::icon());
            // The 9 px triangle ends 10 px before the right edge: 200 - 10 - 9 = 181.
            expectRect (paths[1].bounds, { 181.0f, 10.0f, 9.0f, 5.5f });
        }

        // The streamed flags name the failing case as dim, locked, enabled: the dim row prints
        // 101.
        for (auto& glyph : ofKind (fills, Fill::glyph))
            EXPECT_EQ (glyph.colour, c.text) << c.dim << c.locked << c.enabled;
    }

    // A long text stays between the 22 px margins, cut with an ellipsis.
    parent.setEnabled (true);
    button.setLocked (false);
    button.setText ("A parameter name far too long for any menu button", false);
    const auto glyphs = ofKind (paintFills (button), Fill::glyph);
    ASSERT_FALSE (glyphs.empty());
    // Spaces give no glyph, so the uncut text would yield one glyph per remaining character. Fewer
    // glyphs, ellipsis included, show that it was cut.
    EXPECT_LT (glyphs.size(), (size_t) button.text.removeCharacters (" ").length());
    EXPECT_GE (glyphs.front().bounds.getX(), 22.0f);
    EXPECT_LT (glyphs.back().bounds.getX(), 178.0f);
}

//==============================================================================
TEST (LayerTabsPaint, CurrentTabIsAnOutlineAndOthersAreFilled)
{
    LayerTabs tabs;
    // Four tabs with three 2 px gaps: (470 - 6) / 4 = 116 px each, starting at 0, 118, 236 and
    // 354.
    tabs.setBounds (0, 0, 470, 28);
    // The flag list is shorter than the caption list on purpose: tabs 2 and 3 have no entry and
    // must be treated like a tab whose flag is false.
    tabs.setTabs ({ "Cutoff", "B", "C", "D" }, { true, false }, 1);

    const auto fills = paintFills (tabs);
    const auto paths = ofKind (fills, Fill::path);
    ASSERT_EQ (paths.size(), 4u);

    for (auto& p : paths)
        EXPECT_EQ (p.colour, Palette::surface());

    expectRect (paths[0].bounds, { 0.0f, 0.0f, 116.0f, 28.0f });
    // The stroked outline: 1 px wide around x = 118.5 .. 233.5, open at the bottom.
    expectRect (paths[1].bounds, { 118.0f, 0.0f, 116.0f, 28.0f }, 0.05f);
    // The middle of the current tab is outside its path because that path is the stroked line
    // itself, while a filled tab contains its middle.
    EXPECT_FALSE (paths[1].shape.contains (176.0f, 14.0f));
    EXPECT_TRUE (paths[0].shape.contains (58.0f, 14.0f));
    // Square bottom corners, rounded top corners except the first tab's left.
    EXPECT_TRUE (paths[0].shape.contains (0.2f, 0.2f));
    // These points lie 0.2 px inside a corner of the tab's rectangle, so a rounded corner leaves
    // them out and a square one contains them. Tab 0 ends at 116 and tab 2 starts at 236.
    EXPECT_FALSE (paths[0].shape.contains (115.8f, 0.2f));
    EXPECT_FALSE (paths[2].shape.contains (236.2f, 0.2f));
    EXPECT_TRUE (paths[2].shape.contains (236.2f, 27.8f));

    const auto glyphs = ofKind (fills, Fill::glyph);
    const auto numberFont = torvane::Fonts::regular (11.0f).withExtraKerningFactor (0.12f);
    const auto nw = width (numberFont, "1");
    const auto cw = width (torvane::Fonts::regular (12.0f), "Cutoff");

    // Tab 0: number and caption centred together, in Palette::text (it has a target).
    ASSERT_GE (glyphs.size(), 7u);
    // Number, 8 px gap and caption are centred as one block on the tab's middle, 58. With widths
    // of 7 and 37 the block is 52 px, so the number starts at 32 and the caption at 47.
    EXPECT_NEAR (glyphs[0].bounds.getX(), 58.0f - (nw + 8.0f + cw) / 2.0f, 0.01f);
    EXPECT_NEAR (glyphs[1].bounds.getX(), 58.0f - (nw + 8.0f + cw) / 2.0f + nw + 8.0f, 0.01f);
    EXPECT_EQ (glyphs[0].colour, Palette::text());
    // Tab 0 uses glyphs 0 to 6, its number and the six letters of its caption, so index 7 is the
    // number of tab 1.
    EXPECT_EQ (glyphs[7].colour, Palette::strong());    // tab 1 is current
    EXPECT_EQ (glyphs.back().colour, Palette::muted()); // tab 3: no flag at all
}

TEST (LayerTabsPaint, LongCaptionIsCutToItsShare)
{
    LayerTabs tabs;
    tabs.setBounds (0, 0, 470, 28);
    const juce::String caption ("Filter envelope amount");
    tabs.setTabs ({ "A", caption }, { true, true }, 0);

    std::vector<Fill> second;

    // Tab 1 starts at 118, so this drops the glyphs of tab 0. Two captions leave the tab positions
    // the same as four do.
    for (auto& g : ofKind (paintFills (tabs), Fill::glyph))
        if (g.bounds.getX() >= 118.0f)
            second.push_back (g);

    const auto nw = width (torvane::Fonts::regular (11.0f).withExtraKerningFactor (0.12f), "2");
    // Number, gap and caption share 100 px, the 116 px tab less 16. The caption gets what the
    // number and gap leave, so the block starts at 118 + 58 - 50 = 126.
    const auto cw = 100.0f - nw - 8.0f;
    const auto left = 118.0f + 58.0f - (nw + 8.0f + cw) / 2.0f;

    ASSERT_GT (second.size(), 2u);
    EXPECT_NEAR (second[0].bounds.getX(), left, 0.01f);
    // One glyph is taken off for the tab's number, leaving those of the caption to compare with
    // its 20 non-space letters.
    EXPECT_LT (second.size() - 1, (size_t) caption.removeCharacters (" ").length());
    EXPECT_LT (second.back().bounds.getX(), left + nw + 8.0f + cw + 2.0f);
}

//==============================================================================
TEST (PlayModeSwitchPaint, KnobAndLabelsShowTheState)
{
    PlayModeSwitch mode;
    mode.setBounds (0, 0, 170, 24);
    const auto font = torvane::Fonts::regular (11.0f).withExtraKerningFactor (0.12f);
    const auto lw = width (font, "LOOP");
    const auto ow = width (font, "ONE SHOT");
    // The 48 px between the labels are the 30 px track with 9 px on either side. The whole group
    // is centred, so the track's position depends on both label widths.
    const auto left = (170.0f - (lw + 48.0f + ow)) / 2.0f;
    const auto tx = left + lw + 9.0f;

    for (const auto oneShot : { false, true })
    {
        mode.setOneShot (oneShot);
        const auto fills = paintFills (mode);
        const auto paths = ofKind (fills, Fill::path);
        ASSERT_EQ (paths.size(), 2u);
        EXPECT_EQ (paths[0].colour, Palette::surface());
        expectRect (paths[0].bounds, { tx, 4.0f, 30.0f, 16.0f });
        EXPECT_EQ (paths[1].colour, Palette::strong());
        // The 10 px knob keeps 3 px from the track's end: 3 on the left, or 30 - 3 - 10 = 17 on
        // the right.
        expectRect (paths[1].bounds, { tx + (oneShot ? 17.0f : 3.0f), 7.0f, 10.0f, 10.0f });

        const auto glyphs = ofKind (fills, Fill::glyph);
        ASSERT_EQ (glyphs.size(), 11u); // "LOOP" and "ONESHOT"; the space draws nothing
        EXPECT_NEAR (glyphs[0].bounds.getX(), left, 0.01f);
        // The second label starts after the track and its gap, 30 + 9 = 39 px from the track's
        // left edge.
        EXPECT_NEAR (glyphs[4].bounds.getX(), tx + 39.0f, 0.01f);
        EXPECT_EQ (glyphs[0].colour, oneShot ? Palette::muted() : Palette::strong());
        EXPECT_EQ (glyphs[4].colour, oneShot ? Palette::strong() : Palette::muted());
    }
}

//==============================================================================
TEST (ArrowButtonPaint, IconIsTheArcWithItsHeadAndMirrorsForRedo)
{
    int lines = 0, starts = 0;

    const auto icon = ArrowButton::iconPath (false, 18.0f, 18.0f);

    for (juce::Path::Iterator it (icon); it.next();)
    {
        lines += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
        starts += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
    }

    EXPECT_EQ (starts, 2);
    EXPECT_EQ (lines, 1 + 63 + 2 + 2);

    // A box that is not square shows the centring: an 18 px icon in 24 by 30 starts at (3, 6).
    // Redo must mirror undo about the full width, so its left edge is 24 minus undo's right edge.
    const auto undo = ArrowButton::iconPath (false, 24.0f, 30.0f).getBounds();
    const auto redo = ArrowButton::iconPath (true, 24.0f, 30.0f).getBounds();
    EXPECT_NEAR (undo.getX(), 3.0f + 4.0f, 0.001f); // the arrowhead's tip
    EXPECT_NEAR (undo.getY(), 6.0f + 4.0f, 0.001f);
    EXPECT_NEAR (undo.getBottom(), 6.0f + 15.0f, 0.001f);
    EXPECT_NEAR (redo.getX(), 24.0f - undo.getRight(), 0.001f);
    EXPECT_NEAR (redo.getRight(), 24.0f - undo.getX(), 0.001f);

    juce::Component parent;
    ArrowButton button (true);
    parent.setBounds (0, 0, 100, 100);
    button.setBounds (0, 0, 24, 24);
    parent.addAndMakeVisible (button);
    // A half fade proves that the colour is blended, which 0 or 1 could not tell from a plain
    // switch.
    button.fade.amount = 0.5f;
    EXPECT_EQ (ofKind (paintFills (button), Fill::path).at (0).colour,
               Palette::icon().interpolatedWith (Palette::iconHover(), 0.5f));

    parent.setEnabled (false);
    EXPECT_EQ (ofKind (paintFills (button), Fill::path).at (0).colour, Palette::muted().withAlpha ((juce::uint8) 0x73));
}

//==============================================================================
TEST (NumberFieldLayout, BoxAndUnitAreCentredTogether)
{
    const auto font = torvane::Fonts::regular (13.0f);

    for (const auto& unit : { juce::String ("bars"), juce::String ("slices") })
    {
        for (const auto w : { 100, 101, 140 })
        {
            NumberField field (unit);
            field.setBounds (0, 0, w, 26);
            // The 39 px are the 34 px editor and a 5 px gap before the unit. With a 25 px unit and
            // w = 101, b is 57.5: the unit is drawn there, while the editor, which needs whole
            // pixels, goes to 58 - 39 = 19.
            const auto b = ((float) w - (width (font, unit) + 39.0f)) / 2.0f + 39.0f;
            EXPECT_EQ (field.editor.getBounds(), juce::Rectangle<int> (juce::roundToInt (b) - 39, 0, 34, 26))
                << unit << " " << w;

            const auto glyphs = ofKind (paintFills (field), Fill::glyph);
            // The editor is a child and is not painted here, so the glyphs are exactly the unit's
            // letters.
            ASSERT_EQ (glyphs.size(), (size_t) unit.length());
            EXPECT_NEAR (glyphs[0].bounds.getX(), b, 0.01f);
            EXPECT_EQ (glyphs[0].colour, Palette::muted());
        }
    }
}

//==============================================================================
TEST (WidgetSnapshot, ARowOfWidgetsInTheirStates)
{
    torvane::LookAndFeel lf;
    lf.hueSource = [] { return 0.0f; };

    juce::Component board;
    // Set on the board alone, since children without a look-and-feel of their own take their
    // parent's.
    board.setLookAndFeel (&lf);
    board.setSize (640, 190);
    board.setOpaque (true);
    board.setPaintingIsUnclipped (false);

    // The board draws nothing itself although it is marked opaque, so this child has to cover it.
    // It is added first to stay behind the widgets.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (Palette::background()); }
    } backdrop;
    backdrop.setBounds (board.getLocalBounds());
    board.addAndMakeVisible (backdrop);

    SegmentRow grid;
    grid.setLabels ({ "1", "2", "4", "8", "16", "32" });
    grid.setSelected (2);
    grid.fades[4]->amount = 1.0f;
    grid.setBounds (10, 10, 300, 24);

    MenuButton length, locked, dim;
    length.setText ("1 bar", false);
    length.fade.amount = 1.0f;
    dim.setText ("Choose a parameter", true);
    locked.setText ("Locked", false);
    locked.setLocked (true);
    length.setBounds (320, 10, 140, 26);
    dim.setBounds (470, 10, 160, 26);
    locked.setBounds (320, 46, 140, 26);

    NumberField bars ("bars");
    bars.setBounds (470, 46, 100, 26);
    bars.begin (16);

    LayerTabs tabs;
    tabs.setTabs ({ "Cutoff", "Resonance and drive amount", "No target", "D" }, { true, true, false, false }, 1);
    tabs.fades[0]->amount = 1.0f;
    tabs.setBounds (10, 84, 470, 28);

    StartButton start;
    start.setText ("1.1.1");
    start.setBounds (10, 124, 80, 24);

    PlayModeSwitch loop, oneShot;
    oneShot.setOneShot (true);
    loop.setBounds (100, 124, 170, 24);
    oneShot.setBounds (280, 124, 170, 24);

    ArrowButton undo (false), redo (true);
    undo.setBounds (460, 124, 24, 24);
    redo.setBounds (490, 124, 24, 24);
    redo.setEnabled (false);

    for (juce::Component* c : std::initializer_list<juce::Component*>{ &grid, &length, &dim, &locked, &tabs, &start,
                                                                       &loop, &oneShot, &undo, &redo })
        board.addAndMakeVisible (c);

    board.addChildComponent (bars); // begin made it visible

    const auto image = board.createComponentSnapshot (board.getLocalBounds());
    veltra::test::saveArtefact (image, "widgets");
    // The image is already rendered, so the pixel checks below no longer need the look-and-feel.
    board.setLookAndFeel (nullptr);

    auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };

    EXPECT_EQ (at (5, 5), Palette::background());
    // Coordinates are written as the widget's origin plus an offset inside it. The sample sits 2
    // px below the row's top edge, to stay clear of the label.
    EXPECT_EQ (at (10 + 2 * 51 + 25, 12), Palette::surface());      // the selected grid segment
    EXPECT_EQ (at (10 + 3 * 51 + 25, 12), Palette::background());   // an unselected one
    EXPECT_EQ (at (325, 30), Palette::surface());                   // menu button body
    // The button ends at 460 and its triangle covers 441 to 450, so 445 falls in the middle, one
    // pixel below the triangle's top.
    EXPECT_EQ (at (460 - 15, 10 + 11), Palette::icon());            // its triangle
    EXPECT_EQ (at (460 - 15, 46 + 11), Palette::surface());         // none on the locked one
    EXPECT_EQ (at (10 + 58, 84 + 3), Palette::surface());           // a filled tab
    EXPECT_EQ (at (10 + 118 + 58, 84 + 20), Palette::background()); // the current tab is open inside
    EXPECT_EQ (at (15, 126), Palette::surface());                   // start button
}

} // namespace
