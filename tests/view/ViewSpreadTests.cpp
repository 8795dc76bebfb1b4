#include "tests/view/ViewTestSupport.h"

namespace veltra::test
{
namespace
{
using Spread = ViewFixture;

std::vector<Cell> risingSaws()
{
    return std::vector<Cell> (4, shapeCell (saw, 0.2f, 0.4f));
}
} // namespace

TEST_F (Spread, AltDragLinesTheHigherEndsUpBetweenTheSelectionEnds)
{
    setCells (risingSaws(), { 0, 4 });
    const auto end = handle (2, 3);

    press ({ end.x, end.y }, alt);
    EXPECT_TRUE (view.spreading);
    EXPECT_EQ (view.spreadFirst, 0);
    EXPECT_EQ (view.spreadLast, 3);
    EXPECT_EQ (view.spreadGrabbed, 3);
    EXPECT_EQ (view.spreadEnds, VeltraView::Ends::higher);

    drag ({ end.x, view.yOf (0.3f) }, alt);
    drag ({ end.x, view.yOf (1.0f) }, alt); // up and down within one press

    const float expectedB[] = { 0.4f, 0.6f, 0.8f, 1.0f };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (cells()[i].a, 0.2f);
        EXPECT_NEAR (cells()[i].b, expectedB[i], 1e-6);
    }

    // The preview is drawn while the spread lasts, dashed in the strong colour.
    torvane::test::Canvas canvas (720, 220);
    view.paint (canvas.g);
    const auto dashColour = torvane::Palette::strong().withAlpha ((juce::uint8) 0xb2);
    EXPECT_TRUE (std::any_of (canvas.renderer.fills.begin(), canvas.renderer.fills.end(),
                              [&] (const auto& f) { return f.colour == dashColour; }));

    release ({ end.x, view.yOf (1.0f) });
    EXPECT_FALSE (view.spreading);
    EXPECT_EQ (undoSteps(), 1u);
    processor.undo();
    EXPECT_EQ (describeCells (cells()), describeCells (risingSaws()));
}

TEST_F (Spread, RefusedSpreadsDragTheHandleAsUsual)
{
    struct Case
    {
        const char* name;
        juce::Range<int> selection;
        int handleCell;
    };
    const Case cases[] = { { "one cell selected", { 2, 3 }, 2 }, { "handle inside the selection", { 0, 4 }, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setCells (risingSaws(), c.selection);
        const auto end = handle (2, c.handleCell);

        press ({ end.x, end.y }, alt);
        EXPECT_FALSE (view.spreading);
        drag ({ end.x, view.yOf (0.9f) }, alt);
        EXPECT_FALSE (view.spreading);
        release ({ end.x, view.yOf (0.9f) });

        EXPECT_FLOAT_EQ (cells()[(size_t) c.handleCell].b, 0.9f);
        EXPECT_FLOAT_EQ (cells()[(size_t) c.handleCell].a, 0.2f);
    }
}

TEST_F (Spread, ReleasingAltTurnsTheSpreadIntoAnOrdinaryDrag)
{
    setCells (risingSaws(), { 0, 4 });
    const auto end = handle (2, 3);

    press ({ end.x, end.y }, alt);
    drag ({ end.x, view.yOf (1.0f) }, alt);
    EXPECT_NEAR (cells()[1].b, 0.6f, 1e-6);

    drag ({ end.x, view.yOf (0.5f) });
    EXPECT_FALSE (view.spreading);
    // Rebuilt from the cells of the press: the grabbed end at the mouse, the
    // other selected rising cells moved by the same 0.1 at their higher ends.
    EXPECT_FLOAT_EQ (cells()[3].b, 0.5f);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (cells()[i].b, 0.5f, 1e-6);
        EXPECT_FLOAT_EQ (cells()[i].a, 0.2f);
    }

    release ({ end.x, view.yOf (0.5f) });
    EXPECT_EQ (undoSteps(), 1u);
}

TEST_F (Spread, HoldBlockAtTheFirstCellMovesEveryCellWhole)
{
    Pattern p{ risingSaws() };
    splitBlock (p, { 0, 2 }, shapeCell (hold, 0.3f, 0.3f));
    setCells (p.cells, { 0, 4 });
    const auto h = handle (1, 0);

    press ({ h.x, h.y }, alt);
    ASSERT_TRUE (view.spreading);
    EXPECT_EQ (view.spreadGrabbed, 0);
    EXPECT_EQ (view.spreadEnds, VeltraView::Ends::both);

    drag ({ h.x, view.yOf (0.8f) }, alt);

    // The line runs from 0.8 at cell 0 to the last cell's start value 0.2; each
    // cell's start lies on it and its end moved by the same amount.
    const float starts[] = { 0.8f, 0.6f, 0.4f, 0.2f };
    const float ends[] = { 0.8f, 0.6f, 0.6f, 0.4f };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (cells()[i].a, starts[i], 1e-6);
        EXPECT_NEAR (cells()[i].b, ends[i], 1e-6);
        EXPECT_EQ (cells()[i].from, 0.0f);
        EXPECT_EQ (cells()[i].to, 1.0f);
    }

    // The two hold cells no longer form a block.
    EXPECT_EQ (blockAround (layer().pattern, 0), juce::Range<int> (0, 1));
}

} // namespace veltra::test
