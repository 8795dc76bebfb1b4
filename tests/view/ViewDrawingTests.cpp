/*
 * Paints the view, either into a real image whose pixels are sampled or into a recording renderer
 * whose fills are filtered by colour, size and place, and compares the result with what the
 * pattern, selection, length and play state call for. Each test first sets cells and processor
 * fields through the shared fixture, then paints, sends a mouse event or ticks the timer. The
 * pixel positions are fixed numbers that follow from the plot area checked in the geometry test,
 * so a change of layout must be carried through to the other tests.
 */
#include "tests/view/ViewTestSupport.h"

#include "kit/Fonts.h"

namespace veltra::test
{
namespace
{
using Drawing = ViewFixture;

// The glyphs that drawing the text paints; blanks paint none.
std::vector<int> glyphsOf (const juce::Font& font, const juce::String& text)
{
    // Glyph numbers belong to a typeface, so callers must pass the font the view draws with. The
    // offsets are only there because the call fills them.
    juce::Array<int> numbers;
    juce::Array<float> offsets;
    font.getGlyphPositions (text.removeCharacters (" "), numbers, offsets);
    return { numbers.begin(), numbers.end() };
}

// Keeps the order of painting, so that a run of text can be compared as one sequence.
std::vector<int> numbersOf (const std::vector<torvane::test::RecordingRenderer::Fill>& fills)
{
    std::vector<int> numbers;

    for (const auto& f : fills)
        numbers.push_back (f.glyphNumber);

    return numbers;
}

struct VerticalLine
{
    int x;
    juce::uint32 colour;
    bool operator== (const VerticalLine& o) const { return x == o.x && colour == o.colour; }
};

std::ostream& operator<< (std::ostream& s, const VerticalLine& l)
{
    // Hex stays set on a stream until it is changed, so std::dec puts it back for whatever is
    // printed next.
    return s << "{" << l.x << ", " << std::hex << l.colour << std::dec << "}";
}

// The 1-pixel vertical lines of the plot, left to right, as painted.
std::vector<VerticalLine> verticalLines (const torvane::test::RecordingRenderer& renderer)
{
    // A rectangle counts only when it is exactly 1 wide and reaches from y 8 to 198, the plot's
    // full height. Shorter marks and wider bands are passed over.
    std::vector<VerticalLine> lines;

    for (const auto& f : renderer.fills)
        if (f.kind == torvane::test::RecordingRenderer::Fill::rectangle && f.bounds.getWidth() == 1.0f
            && f.bounds.getY() == 8.0f && f.bounds.getBottom() == 198.0f)
            lines.push_back ({ (int) f.bounds.getX(), f.colour.getARGB() });

    return lines;
}
} // namespace

TEST_F (Drawing, GeometryOfThePanelSize)
{
    setCells ({ Cell(), Cell(), Cell(), Cell() });

    // The plot runs from x 54 to 714 (54 + 660) and from y 8 to 198 (8 + 190). Values grow
    // upwards, y = 198 - 190 * value, so 0.5 lies at 103. Index 4 is one past the last of the four
    // cells and gives the right edge.
    EXPECT_FLOAT_EQ (view.plotWidth(), 660.0f);
    EXPECT_FLOAT_EQ (view.plotHeight(), 190.0f);
    EXPECT_FLOAT_EQ (view.xOf (0), 54.0f);
    EXPECT_FLOAT_EQ (view.xOf (4), 714.0f);
    EXPECT_FLOAT_EQ (view.yOf (0.5f), 103.0f);
    EXPECT_FLOAT_EQ (view.yOf (0.0f), 198.0f);
    EXPECT_FLOAT_EQ (view.yOf (1.0f), 8.0f);
}

TEST_F (Drawing, SnapshotShowsCurveBlockSelectionAndPlayHead)
{
    // A sine, a hold, a draw cell, a two-cell saw block (selected) and a low hold.
    std::vector<Cell> cs{ shapeCell (sineOut, 0.1f, 0.4f),
                          shapeCell (hold, 0.6f, 0.6f),
                          drawCell ({ { 0.0f, 0.2f }, { 0.4f, 0.7f }, { 1.0f, 0.3f } }),
                          Cell(),
                          Cell(),
                          shapeCell (hold, 0.1f, 0.1f) };
    // Cells 3 and 4 are placeholders until splitBlock spreads one saw over them. Ranges are
    // half-open, so { 3, 5 } leaves out the low hold in cell 5.
    Pattern p{ cs };
    splitBlock (p, { 3, 5 }, shapeCell (saw, 0.2f, 0.9f));
    setCells (p.cells, { 3, 5 });
    setLength (5);
    processor.displayPhase[0] = 0.3f;
    processor.displayState[0] = 1;
    view.hovered = true;

    const auto image = render();
    const auto file = saveViewArtefact (image, "view-pattern");
    EXPECT_TRUE (file.existsAsFile());

    const auto accent = torvane::accentColour (0.5f);

    // Selection band above the block's curve, clear of every line.
    EXPECT_EQ (image.getPixelAt (560, 40), torvane::Palette::surface());
    // Outside the selection and above the curve the panel shows through.
    EXPECT_EQ (image.getPixelAt (75, 40), torvane::Palette::background());
    // The middle value line, over a part of the plot that the curve stays below.
    EXPECT_EQ (image.getPixelAt (680, 103).getARGB(), 0xff2b2c30u);
    // Cell lines: 6 cells in one bar of 4/4, so only both ends fall on a bar line.
    EXPECT_EQ (image.getPixelAt (54, 40).getARGB(), 0xff4a4b51u);
    // Six cells are 110 pixels wide each, so cell 1 starts at 54 + 110 = 164, inside the bar, and
    // its line gets the darker colour.
    EXPECT_EQ (image.getPixelAt (164, 40).getARGB(), 0xff35363bu);
    // The hold cell's flat curve at its value, in the accent colour; clear above it.
    const auto nearer = [] (juce::Colour c, juce::Colour to, juce::Colour from)
    {
        // Sums the differences of the three channels. The pixel only has to lie closer to the
        // accent than to the background, so one that is a blend of both can still pass.
        const auto distance = [] (juce::Colour x, juce::Colour y)
        {
            return std::abs (x.getRed() - y.getRed()) + std::abs (x.getGreen() - y.getGreen())
                   + std::abs (x.getBlue() - y.getBlue());
        };
        return distance (c, to) < distance (c, from);
    };
    // Column 219 is the middle of cell 1 (164 + 55), and the value 0.6 lies at y 198 - 114 = 84.
    // Four pixels higher nothing may be painted.
    const auto curveY = juce::roundToInt (view.yOf (0.6f));
    EXPECT_TRUE (nearer (image.getPixelAt (219, curveY), accent, torvane::Palette::background()));
    EXPECT_EQ (image.getPixelAt (219, curveY - 4), torvane::Palette::background());

    // Under the low hold the area is tinted by the accent at alpha 0x1f.
    const auto under = image.getPixelAt (680, 190);
    // The low hold runs at y 179, so the sample at 190 lies between the curve and the bottom of
    // the plot. Each channel may be off by 1 for rounding in the blend; the last check makes sure
    // that this tolerance cannot accept an untinted background.
    const auto tint = torvane::Palette::background().overlaidWith (accent.withAlpha ((juce::uint8) 0x1f));
    EXPECT_NEAR (under.getRed(), tint.getRed(), 1);
    EXPECT_NEAR (under.getGreen(), tint.getGreen(), 1);
    EXPECT_NEAR (under.getBlue(), tint.getBlue(), 1);
    EXPECT_NE (under, torvane::Palette::background());
}

TEST_F (Drawing, HandlesShowOnlyWhileHoveredOrDragging)
{
    setCells ({ shapeCell (saw, 0.2f, 0.8f), shapeCell (hold, 0.5f, 0.5f) }, { 0, 2 });

    // Paints into a fresh recorder on each call, so a count reflects only the present state.
    // Handles are told from other paths by the strong colour together with a width of 8.4.
    const auto strongCircles = [this]
    {
        torvane::test::Canvas canvas (720, 220);
        view.paint (canvas.g);
        int count = 0;

        for (const auto& f : canvas.renderer.paths())
            if (f.colour == torvane::Palette::strong() && std::abs (f.bounds.getWidth() - 8.4f) < 0.01f)
                ++count;

        return count;
    };

    // Both blocks are selected from the start, yet that alone must not show their handles.
    EXPECT_EQ (strongCircles(), 0);
    view.mouseEnter (torvane::test::mouseAt (view, { 100, 100 }));
    EXPECT_EQ (strongCircles(), 3); // saw start and end, hold middle
    view.mouseExit (torvane::test::mouseAt (view, { 100, 100 }));
    EXPECT_EQ (strongCircles(), 0);
}

TEST_F (Drawing, HandlesFollowTheShapesOfTheSelectedBlocks)
{
    Pattern p{ { Cell(), Cell(), Cell(), shapeCell (hold, 0.3f, 0.3f),
                 drawCell ({ { 0, 0.1f }, { 0.5f, 0.9f }, { 1, 0.4f } }) } };
    // The sine covers cells 0 to 2 as one block, while the selection set next begins at cell 1.
    splitBlock (p, { 0, 3 }, shapeCell (sineIn, 0.2f, 0.7f));
    setCells (p.cells, { 1, 5 }); // starts inside the block: the whole block counts

    const auto handles = view.getHandles();
    ASSERT_EQ (handles.size(), 6u);

    const auto x = [this] (int i) { return view.xOf (i); };
    struct Expected
    {
        int kind, cell, point;
        float x, value;
    };
    // Kind 1 is a block's start or the middle of a hold, kind 2 its end, and kind 3 a drawn point,
    // the only one here with a point index. The cell is the first of its block, hence 0 for the
    // sine although the selection starts at 1. With five cells of 132 pixels, the hold's handle
    // lies at x 516 and the middle drawn point at 582 + 66 = 648.
    const Expected expected[] = { { 1, 0, -1, x (0), 0.2f },
                                  { 2, 0, -1, x (3), 0.7f },
                                  { 1, 3, -1, (x (3) + x (4)) / 2, 0.3f },
                                  { 3, 4, 0, x (4), 0.1f },
                                  { 3, 4, 1, x (4) + 0.5f * (x (5) - x (4)), 0.9f },
                                  { 3, 4, 2, x (5), 0.4f } };

    for (size_t i = 0; i < handles.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (handles[i].kind, expected[i].kind);
        EXPECT_EQ (handles[i].cell, expected[i].cell);
        EXPECT_EQ (handles[i].point, expected[i].point);
        EXPECT_FLOAT_EQ (handles[i].x, expected[i].x);
        EXPECT_NEAR (handles[i].value, expected[i].value, 1e-6);
        EXPECT_FLOAT_EQ (handles[i].y, view.yOf (handles[i].value));
    }

    // Handles come from the selection, so an empty one leaves none, whatever the pattern holds.
    layer().selection = {};
    EXPECT_TRUE (view.getHandles().empty());
}

TEST_F (Drawing, GridLinesAndBarLabelsFollowTheLength)
{
    struct Case
    {
        // The choice selects the length. The custom number differs from 16 only in the row with
        // choice 13, where it is the count of bars.
        const char* name;
        int choice, custom, numerator, cellCount;
        std::vector<juce::String> labels;
        int barLines; // bar lines, drawn after the cell lines
    };

    // A bar of 256 is under 3 pixels wide, so only bars 1, 17, 33 and so on up to 241 are
    // labelled, 16 in all. Bar lines are thinned too, to every fourth bar: 256 / 4 - 1 = 63
    // between the plot's edges.
    std::vector<juce::String> every16;
    for (int bar = 1; bar <= 256; bar += 16)
        every16.push_back (juce::String (bar));

    const Case cases[] = {
        { "one bar, 16 cells", 5, 16, 4, 16, { "1.1", "1.2", "1.3", "1.4" }, 0 },
        { "8 bars", 12, 16, 4, 8, { "1", "2", "3", "4", "5", "6", "7", "8" }, 7 },
        { "1/32 bar", 0, 16, 4, 4, { "1.1" }, 0 },
        { "2 bars of 3/4", 6, 16, 3, 4, { "1.1", "1.2", "1.3", "2.1", "2.2", "2.3" }, 1 },
        { "256 bars", 13, 256, 4, 4, every16, 63 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.numerator = c.numerator;
        setLength (c.choice, c.custom);
        setCells (std::vector<Cell> ((size_t) c.cellCount));

        torvane::test::Canvas canvas (720, 220);
        view.paint (canvas.g);

        // Bar labels sit below the plot in the muted colour.
        std::vector<torvane::test::RecordingRenderer::Fill> below;
        // Muted glyphs beside or above the plot's lower edge are not bar labels and are left out.
        for (const auto& f : canvas.renderer.glyphsIn (torvane::Palette::muted()))
            if (f.bounds.getY() > 198.0f && f.bounds.getX() >= 54.0f)
                below.push_back (f);

        std::vector<int> expected;
        for (const auto& text : c.labels)
            for (auto g : glyphsOf (torvane::Fonts::regular (9.5f), text))
                expected.push_back (g);

        // All labels are compared as one run of glyphs, so their text and order count but not
        // their exact positions.
        EXPECT_EQ (numbersOf (below), expected);

        const auto lines = verticalLines (canvas.renderer);
        // There is one cell line more than there are cells, because both edges of the plot have
        // one. A wrong count must stop the test here, since the loops below index by it.
        ASSERT_EQ ((int) lines.size(), c.cellCount + 1 + c.barLines);

        // Cell lines first: a line on a bar edge is bar-coloured.
        const auto m = view.lengthInQuarterNotes();
        // Quarter notes in a bar whose denominator is 4, so 3/4 gives 3.
        const auto q = c.numerator * 4.0 / 4.0;
        for (int j = 0; j <= c.cellCount; ++j)
        {
            // The cell line's position in bars. Two bars of 3/4 are 6 quarter notes, so with four
            // cells the lines lie at 0, 0.5, 1, 1.5 and 2, and those for j = 0, 2 and 4 are
            // bar-coloured. In 1/32 of a bar the right edge is at 0.03125, so only the left one
            // is. The small tolerance absorbs rounding in the division.
            const auto p = m * ((double) j / c.cellCount) / q;
            const auto onBar = std::abs (p - std::round (p)) < 1e-9;
            EXPECT_EQ (lines[(size_t) j], (VerticalLine{ juce::roundToInt (660.0f * j / c.cellCount + 54.0f),
                                                         onBar ? 0xff4a4b51u : 0xff35363bu }))
                << "cell line " << j;
        }

        for (size_t i = (size_t) c.cellCount + 1; i < lines.size(); ++i)
            EXPECT_EQ (lines[i].colour, 0xff4a4b51u);
    }
}

TEST_F (Drawing, StatusTextTellsThePlayState)
{
    // A flat hold has the value 0.25 at every phase, so the number shown stays the same and only
    // the suffix varies with the state.
    setCells ({ shapeCell (hold, 0.25f, 0.25f) });
    const auto accent = torvane::accentColour (0.5f);
    const auto font = torvane::Fonts::regular (12.0f);

    struct Case
    {
        int state;
        juce::String suffix;
    };
    const Case cases[] = { { 0, "  (waiting for 1.1.1)" }, { 1, "" }, { 2, "  (one shot done)" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        processor.displayState[0] = c.state;
        torvane::test::Canvas canvas (720, 220);
        view.paint (canvas.g);

        std::vector<torvane::test::RecordingRenderer::Fill> status;
        // The status is told from other accent-coloured text by its place near the top of the
        // panel.
        for (const auto& f : canvas.renderer.glyphsIn (accent))
            if (f.bounds.getY() < 30.0f)
                status.push_back (f);

        EXPECT_EQ (numbersOf (status), glyphsOf (font, view.valueText (0.25f) + c.suffix));
    }
}

TEST_F (Drawing, TimerRepaintsOnlyWhenThePlayHeadMoves)
{
    // The starting values of -1 differ from the phase 0 and state 0 published below, so the first
    // tick has a change to notice even there.
    EXPECT_EQ (view.lastPhase, -1.0f);
    EXPECT_EQ (view.lastState, -1);
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 33);

    processor.displayPhase[0] = 0.0f;
    processor.displayState[0] = 0;
    // Ticks are sent by hand, so the test does not depend on the 33 ms interval passing.
    torvane::test::tick (view);
    EXPECT_EQ (view.lastPhase, 0.0f); // the first tick always takes the published values
    EXPECT_EQ (view.lastState, 0);

    processor.displayPhase[0] = 0.25f;
    processor.displayState[0] = 1;
    torvane::test::tick (view);
    EXPECT_EQ (view.lastPhase, 0.25f);
    EXPECT_EQ (view.lastState, 1);

    // Another layer's play head is not this view's business until it is current.
    processor.displayPhase[1] = 0.75f;
    torvane::test::tick (view);
    EXPECT_EQ (view.lastPhase, 0.25f);
    // Nothing else tells the view of the switch: the next tick must read the phase from the newly
    // current layer.
    processor.currentLayer = 1;
    torvane::test::tick (view);
    EXPECT_EQ (view.lastPhase, 0.75f);
}

TEST_F (Drawing, CursorShowsWhatAPressWouldGrab)
{
    setCells ({ shapeCell (saw, 0.2f, 0.8f), Cell() }, { 0, 1 });

    // The saw's end handle is at (384, 46). The mouse is 3 pixels left of it and 4 below, so 5
    // away, and still counts as over it.
    view.mouseMove (torvane::test::mouseAt (view, { view.xOf (1) - 3, view.yOf (0.8f) + 4 }));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    // Inside the plot but far from the handles, a press would select a cell, which the crosshair
    // announces.
    view.mouseMove (torvane::test::mouseAt (view, { 500, 150 }));
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::CrosshairCursor));
    view.mouseMove (torvane::test::mouseAt (view, { 714, 150 })); // the right edge is outside the plot
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor());
}

} // namespace veltra::test
