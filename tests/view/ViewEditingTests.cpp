/*
 * Drives the view with synthetic presses, drags and releases, then checks the cells, the selection
 * and the number of undo steps. A press either grabs a handle of a selected block, inserts a point
 * on a selected drawn line, or selects cells, and the drag mode and grabbed handle it stores
 * decide what later drags do. The tests pin down how a dragged end affects its surroundings:
 * touching ends move together, near ones snap, and other selected blocks follow. Cells must be set
 * before a handle is looked up, because handle positions come from the pattern and selection.
 */
#include "tests/view/ViewTestSupport.h"

namespace veltra::test
{
namespace
{
using Editing = ViewFixture;
} // namespace

TEST_F (Editing, ClickDragAndShiftClickSelectCells)
{
    setCells (std::vector<Cell> (8), { 0, 0 });

    // Before any plain click the anchor is cell 0.
    press (at (3, 0.5f), shift);
    EXPECT_EQ (layer().selection, juce::Range<int> (0, 4));
    // Mode 0 means no drag, 1 selecting cells and 2 dragging a handle. A shift-click extends the
    // selection but starts no drag.
    EXPECT_EQ (view.dragMode, 0);

    press (at (5, 0.5f));
    EXPECT_EQ (layer().selection, juce::Range<int> (5, 6));
    EXPECT_EQ (view.dragMode, 1);
    drag (at (7, 0.1f));
    EXPECT_EQ (layer().selection, juce::Range<int> (5, 8));
    drag (at (2, 0.9f)); // back past the anchor
    // The anchor and the cell under the mouse are both included, so going from 5 back to 2 gives
    // the half-open range from 2 to 5 + 1.
    EXPECT_EQ (layer().selection, juce::Range<int> (2, 6));
    release (at (2, 0.9f));
    EXPECT_EQ (view.dragMode, 0);

    press (at (1, 0.5f), shift);
    EXPECT_EQ (layer().selection, juce::Range<int> (1, 6));
    press (at (7, 0.5f), shift); // the anchor stayed at 5
    // A shift-click measures anew from the anchor instead of adding to the old range, so cells 1
    // to 4 drop out.
    EXPECT_EQ (layer().selection, juce::Range<int> (5, 8));
    EXPECT_EQ (view.anchorCell, 5);

    // The plot's right edge and the label margin are outside the plot.
    press ({ 714.0f, 100.0f });
    press ({ 20.0f, 100.0f });
    EXPECT_EQ (layer().selection, juce::Range<int> (5, 8));
    // Selecting is not an edit and leaves the undo history alone.
    EXPECT_EQ (undoSteps(), 0u);
}

TEST_F (Editing, HandleDragIsAbsoluteAndRecordsOneStepPerPress)
{
    const std::vector<Cell> before{ Cell(), shapeCell (saw, 0.2f, 0.5f), Cell(), Cell() };
    setCells (before, { 1, 2 });

    const auto end = handle (2, 1);
    press ({ end.x, end.y + 5.0f }); // grabbed 5 pixels below its centre
    EXPECT_EQ (view.dragMode, 2);
    // The step is recorded once the handle moves, not on the press, so that a mere click leaves no
    // empty step.
    EXPECT_EQ (undoSteps(), 0u);

    // The value follows the mouse itself: the 5 pixels between press and centre are not carried
    // along, or this would miss 0.8.
    drag ({ end.x, view.yOf (0.8f) });
    EXPECT_FLOAT_EQ (cells()[1].b, 0.8f);
    // Kept to show that a drag leaves no trace of the positions it passed through. Changes that
    // built up from one move to the next could differ after the detour to 0.3.
    const auto atTop = describeCells (cells());

    drag ({ end.x, view.yOf (0.3f) });
    EXPECT_FLOAT_EQ (cells()[1].b, 0.3f);
    drag ({ end.x, view.yOf (0.8f) });
    EXPECT_EQ (describeCells (cells()), atTop); // coming back gives the same cells
    EXPECT_FLOAT_EQ (cells()[1].a, 0.2f);
    release ({ end.x, view.yOf (0.8f) });

    EXPECT_EQ (undoSteps(), 1u);
    processor.undo();
    EXPECT_EQ (describeCells (cells()), describeCells (before));

    // A press on a handle without movement records nothing.
    press ({ end.x, end.y });
    release ({ end.x, end.y });
    // The undo above removed the only step, so 0 means that this click added none.
    EXPECT_EQ (undoSteps(), 0u);
}

TEST_F (Editing, TouchingNeighbourJoinsUnlessCommandIsHeld)
{
    for (const auto withCommand : { false, true })
    {
        SCOPED_TRACE (withCommand);
        // The end of cell 0 and the start of cell 1 are both 0.5, which makes them touch. Dragging
        // one takes the other along, unless command leaves the neighbour at 0.5.
        setCells ({ shapeCell (saw, 0.2f, 0.5f), shapeCell (saw, 0.5f, 0.9f), Cell() }, { 0, 1 });
        const auto end = handle (2, 0);
        const auto mods = withCommand ? command : juce::ModifierKeys();

        press ({ end.x, end.y }, mods);
        drag ({ end.x, view.yOf (0.7f) }, mods);
        release ({ end.x, view.yOf (0.7f) }, mods);

        EXPECT_FLOAT_EQ (cells()[0].b, 0.7f);
        EXPECT_FLOAT_EQ (cells()[1].a, withCommand ? 0.5f : 0.7f);
        EXPECT_FLOAT_EQ (cells()[1].b, 0.9f);
    }
}

TEST_F (Editing, StartHandleSnapsToThePreviousEndUnlessCommandIsHeld)
{
    for (const auto withCommand : { false, true })
    {
        SCOPED_TRACE (withCommand);
        setCells ({ shapeCell (saw, 0.1f, 0.6f), shapeCell (saw, 0.2f, 0.9f), Cell() }, { 1, 2 });
        const auto start = handle (1, 1);
        const auto mods = withCommand ? command : juce::ModifierKeys();
        // In values this is 0.6 - 7 / 190, about 0.563, close enough to snap to 0.6.
        const auto mouseY = view.yOf (0.6f) + 7.0f; // 7 pixels below the previous end

        press ({ start.x + 2.0f, start.y }, mods);
        drag ({ start.x + 2.0f, mouseY }, mods);

        // Turns y = 198 - 190 * value around, giving the value at the mouse when nothing snaps.
        const auto mouseValue = ((view.plotHeight() + 8.0f) - mouseY) / view.plotHeight();
        EXPECT_FLOAT_EQ (cells()[1].a, withCommand ? mouseValue : 0.6f);
        // The ends did not touch at the press (0.6 and 0.2), so the previous block is only a
        // target to snap to and does not move.
        EXPECT_FLOAT_EQ (cells()[0].b, 0.6f);
    }
}

TEST_F (Editing, HoldBlockSnapsToTheNextStartOnATie)
{
    // The previous end and the next start lie 10 pixels apart; the mouse is 5 from each.
    const auto H = 190.0f;
    const auto gap = 10.0f / H; // two values 10 pixels apart
    setCells ({ shapeCell (saw, 0.1f, 0.5f), shapeCell (hold, 0.2f, 0.2f), shapeCell (saw, 0.5f + gap, 0.9f), Cell() },
              { 1, 2 });
    const auto h = handle (1, 1);

    press ({ h.x, h.y });
    // The previous end is at y 103 and the next start at 93, so the mouse at 98 is equally far
    // from both. A hold is flat, so its two ends take the winning value together.
    drag ({ h.x, view.yOf (0.5f) - 5.0f });

    EXPECT_FLOAT_EQ (cells()[1].a, 0.5f + gap);
    EXPECT_FLOAT_EQ (cells()[1].b, 0.5f + gap);
}

TEST_F (Editing, BlockFillingThePatternNeitherJoinsNorSnaps)
{
    Pattern p{ std::vector<Cell> (4) };
    splitBlock (p, { 0, 4 }, shapeCell (saw, 0.3f, 0.6f));
    setCells (p.cells, { 0, 4 });
    // Cell 0 is where the block starts; its end handle is still at the right edge of cell 3.
    const auto end = handle (2, 0);

    // The block's end and its own start (its cyclic neighbour) are 3 pixels apart.
    const auto y = view.yOf (0.3f) - 3.0f;
    press ({ end.x, end.y });
    drag ({ end.x, y });

    // The block is spread over four cells, so its two ends are read from the merged form. The
    // mouse is at y 198 - 57 - 3 = 138, so the end must be 60 / 190, about 0.316, and not be
    // pulled to the start's 0.3.
    const auto merged = mergeBlock (layer().pattern, { 0, 4 });
    EXPECT_FLOAT_EQ (merged.a, 0.3f);
    EXPECT_FLOAT_EQ (merged.b, ((190.0f + 8.0f) - y) / 190.0f);
}

TEST_F (Editing, OtherSelectedBlocksMoveTheirMatchingEnds)
{
    struct Case
    {
        const char* name;
        Cell c;
        float cA, cB;
    };
    // The drag below lifts the upper end of block 1 from 0.7 to 0.8, and the upper end of each
    // other selected block gains the same 0.1. For a rising block that is its end, for a falling
    // one its start. A flat block has no upper end, so both of its ends rise.
    const Case cases[] = { { "rising C moves its end", shapeCell (saw, 0.2f, 0.5f), 0.2f, 0.6f },
                           { "falling C moves its start", shapeCell (saw, 0.5f, 0.2f), 0.6f, 0.2f },
                           { "flat C moves as a whole", shapeCell (saw, 0.3f, 0.3f), 0.4f, 0.4f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setCells ({ shapeCell (saw, 0.1f, 0.3f), shapeCell (saw, 0.4f, 0.7f), c.c, Cell() }, { 0, 3 });
        const auto end = handle (2, 1);

        press ({ end.x, end.y });
        drag ({ end.x, view.yOf (0.8f) });
        release ({ end.x, view.yOf (0.8f) });

        EXPECT_FLOAT_EQ (cells()[1].b, 0.8f);
        EXPECT_NEAR (cells()[0].a, 0.1f, 1e-6);
        EXPECT_NEAR (cells()[0].b, 0.4f, 1e-6);
        EXPECT_NEAR (cells()[2].a, c.cA, 1e-6);
        EXPECT_NEAR (cells()[2].b, c.cB, 1e-6);
        EXPECT_EQ (cells()[3].a, 0.5f); // outside the selection
    }
}

TEST_F (Editing, DrawnPointsAreInsertedMovedAndDeleted)
{
    Pattern p{ std::vector<Cell> (4) };
    splitBlock (p, { 1, 3 }, drawCell ({ { 0.0f, 0.2f }, { 1.0f, 0.8f } }));
    setCells (p.cells, { 1, 3 });

    // A click on the block's line, halfway along it, inserts a point and drags it at once.
    const auto xMid = view.xOf (2);
    // The line rises from 0.2 to 0.8 over cells 1 and 2, so at their shared edge it passes through
    // 0.5. Unlike a press on a handle, this one changes the pattern and so records its step at
    // once.
    press ({ xMid, view.yOf (0.5f) });
    EXPECT_EQ (undoSteps(), 1u);
    EXPECT_EQ (view.dragMode, 2);
    auto merged = mergeBlock (layer().pattern, blockAround (layer().pattern, 1));
    ASSERT_EQ (merged.points.size(), 3u);
    EXPECT_EQ (view.grabbed.point, 1);

    drag ({ xMid, view.yOf (0.9f) });
    release ({ xMid, view.yOf (0.9f) });
    // The drag that follows an insertion belongs to the same step, so one undo takes back both.
    EXPECT_EQ (undoSteps(), 1u);
    merged = mergeBlock (layer().pattern, blockAround (layer().pattern, 1));
    ASSERT_EQ (merged.points.size(), 3u);
    EXPECT_NEAR (merged.points[1].v, 0.9f, 1e-6);

    // An inner point cannot pass its neighbours.
    const auto inner = handle (3, 1, 1);
    press ({ inner.x, inner.y });
    drag ({ view.xOf (0), inner.y });
    merged = mergeBlock (layer().pattern, blockAround (layer().pattern, 1));
    // Point times are relative to the whole block, from 0 to 1. Neighbours stay at least 0.01
    // apart even when the mouse leaves the block, here by a full cell; 1e-6 allows for rounding.
    EXPECT_GE (merged.points[1].t, merged.points[0].t + 0.01f - 1e-6f);
    drag ({ view.xOf (4), inner.y });
    merged = mergeBlock (layer().pattern, blockAround (layer().pattern, 1));
    EXPECT_LE (merged.points[1].t, merged.points[2].t - 0.01f + 1e-6f);
    release ({ view.xOf (4), inner.y });
    EXPECT_EQ (undoSteps(), 2u);

    // Double-clicks: the ends stay, an inner point goes with one undo step.
    const auto first = handle (3, 1, 0);
    press ({ first.x, first.y }, {}, 2);
    release ({ first.x, first.y });
    EXPECT_EQ (undoSteps(), 2u);
    EXPECT_EQ (mergeBlock (layer().pattern, blockAround (layer().pattern, 1)).points.size(), 3u);

    // The last drag left this point close to the block's right end, so its handle has to be looked
    // up again.
    const auto middle = handle (3, 1, 1);
    press ({ middle.x, middle.y }, {}, 2);
    release ({ middle.x, middle.y });
    EXPECT_EQ (undoSteps(), 3u);
    // The point is gone, so the double-click must not leave a drag holding it.
    EXPECT_EQ (view.dragMode, 0);
    EXPECT_EQ (mergeBlock (layer().pattern, blockAround (layer().pattern, 1)).points.size(), 2u);
}

TEST_F (Editing, ClickBesideTheDrawLineSelectsInstead)
{
    Pattern p{ std::vector<Cell> (4) };
    splitBlock (p, { 1, 3 }, drawCell ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } }));
    setCells (p.cells, { 1, 3 });

    // The line is flat, so the mouse is exactly 7 pixels from it, one too many to count as on it.
    // The press lands in cell 2 and selects that cell alone, not the whole block around it.
    press ({ view.xOf (2) + 10.0f, view.yOf (0.5f) + 7.0f });
    EXPECT_EQ (undoSteps(), 0u);
    EXPECT_EQ (layer().selection, juce::Range<int> (2, 3));
    EXPECT_EQ (mergeBlock (layer().pattern, blockAround (layer().pattern, 1)).points.size(), 2u);

    // Six pixels is still on the line.
    setCells (p.cells, { 1, 3 });
    // The block had to be selected again first, since the earlier press had reduced the selection
    // to one cell.
    press ({ view.xOf (2) + 10.0f, view.yOf (0.5f) + 6.0f });
    EXPECT_EQ (undoSteps(), 1u);
    EXPECT_EQ (mergeBlock (layer().pattern, blockAround (layer().pattern, 1)).points.size(), 3u);
}

TEST_F (Editing, TheLaterOfTwoEquallyNearHandlesIsTaken)
{
    // The end of cell 0 and the start of cell 1 lie on one spot.
    setCells ({ shapeCell (saw, 0.2f, 0.5f), shapeCell (saw, 0.5f, 0.9f) }, { 0, 2 });
    // Both handles are at distance 0, so the tie is settled by order: the start of block 1 comes
    // after the end of block 0.
    press ({ view.xOf (1), view.yOf (0.5f) });
    EXPECT_EQ (view.grabbed.kind, 1);
    EXPECT_EQ (view.grabbed.cell, 1);
}

} // namespace veltra::test
