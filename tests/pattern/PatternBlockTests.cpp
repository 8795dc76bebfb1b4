/*
 * Splits one source cell over a range of pattern cells, merges the range back and checks which
 * cells count as one block. Most tests build a pattern with filled, let splitBlock write into it,
 * then read the cells directly or pass them to blockAround and mergeBlock. The section fields from
 * and to tie the three together: splitBlock writes them, and blockAround follows them from cell to
 * cell. Values are mostly compared exactly, because a block holds together by bit-equal floats;
 * tolerances appear where a curve is recomputed or a point has been moved.
 */
#include "tests/pattern/PatternTestSupport.h"

#include <gtest/gtest.h>

using veltra::test::makeCell;
using veltra::test::makeDraw;
using veltra::test::sameCell;

namespace
{
using Range = juce::Range<int>;

// Puts a copy of one cell in each slot; without a second argument the slots hold default cells,
// which tests can later compare with Cell {} to see that they were left alone.
veltra::Pattern filled (int size, const veltra::Cell& cell = {})
{
    veltra::Pattern p;
    p.cells.assign ((size_t) size, cell);
    return p;
}

// A source for each shape; the draw source has points on cell boundaries, next to them and at the ends.
veltra::Cell sourceFor (int shape)
{
    // The two points at 0.5 form a jump from 0.6 down to 0.2, so the order of points that share a
    // time has to survive the round trip.
    if (shape == veltra::draw)
        return makeDraw ({ { 0.0f, 0.3f }, { 0.125f, 0.9f }, { 0.25f, 0.1f }, { 0.5f, 0.6f },
                           { 0.5f, 0.2f }, { 0.61f, 0.75f }, { 0.999f, 0.05f }, { 1.0f, 0.8f } });

    return makeCell (shape, 0.2f, 0.9f);
}
} // namespace

TEST (PatternBlocks, SplitThenMergeRoundTripsEveryShapeAndSize)
{
    for (int shape = 0; shape < veltra::numShapes; ++shape)
    {
        const auto source = sourceFor (shape);

        for (int n = 1; n <= veltra::maxCells; ++n)
        {
            SCOPED_TRACE (testing::Message() << "shape " << shape << ", " << n << " cells");

            // Neighbours of the same shape on both sides must not be drawn into the block.
            auto pattern = filled (n + 2, makeCell (shape, 0.5f, 0.5f));
            // juce::Range excludes its end, so this covers cells 1 to n and leaves cells 0 and n +
            // 1 as the neighbours.
            const Range range (1, n + 1);
            veltra::splitBlock (pattern, range, source);

            ASSERT_EQ (pattern.cells.size(), (size_t) n + 2);
            EXPECT_EQ (veltra::blockAround (pattern, 0), Range (0, 1));
            EXPECT_EQ (veltra::blockAround (pattern, n + 1), Range (n + 1, n + 2));

            for (int k = range.getStart(); k < range.getEnd(); ++k)
                ASSERT_EQ (veltra::blockAround (pattern, k), n == 1 ? Range (k, k + 1) : range) << "cell " << k;

            const auto merged = veltra::mergeBlock (pattern, range);

            // A range of one cell takes the source as it is, so its points get no added section
            // ends and no margin, and the per-cell checks further down do not apply.
            if (n == 1)
            {
                EXPECT_TRUE (sameCell (pattern.cells[1], source));
                EXPECT_TRUE (sameCell (merged, source));
                continue;
            }

            for (int i = 0; i < n; ++i)
            {
                const auto& cell = pattern.cells[(size_t) i + 1];
                EXPECT_EQ (cell.shape, shape);
                // Exact equality matters here: the end of one cell and the start of the next must
                // be the same float, or blockAround would see a gap. With n = 4, cell 1 runs from
                // 0.25 to 0.5 and cell 2 starts at that same 0.5.
                EXPECT_EQ (cell.from, (float) i / (float) n);
                EXPECT_EQ (cell.to, (float) (i + 1) / (float) n);

                // The block is continuous: each cell starts where the one before it ended.
                if (i > 0)
                {
                    EXPECT_EQ (cell.a, pattern.cells[(size_t) i].b) << "cell " << i;
                }
            }

            EXPECT_EQ (merged.shape, shape);
            EXPECT_EQ (merged.from, 0.0f);
            EXPECT_EQ (merged.to, 1.0f);

            if (shape != veltra::draw)
            {
                EXPECT_TRUE (merged.points.empty());
                EXPECT_EQ (merged.a, source.a);
                // A hold cell carries its value in both a and b, so the source's b of 0.9 is lost
                // in the split and the merged b comes back as 0.2.
                EXPECT_NEAR (merged.b, shape == veltra::hold ? source.a : source.b, 1e-7);

                // Cell by cell, the block shows the source's curve.
                for (int s = 0; s <= 4 * n; ++s)
                {
                    const auto x = (double) s / (4 * n);
                    // x = 1 would give cell n, one past the block, so it is read as the end of the
                    // last cell. With n = 2, s = 4 gives x = 0.5, which is cell 1 at position 0,
                    // and s = 8 gives cell 1 at position 1.
                    const auto k = juce::jmin ((int) (x * n), n - 1);
                    const auto value = pattern.cells[(size_t) k + 1].valueAt ((float) (x * n - k));
                    EXPECT_NEAR (value, source.valueAt ((float) x), 2e-6) << "x " << x;
                }
                continue;
            }

            for (int i = 0; i < n; ++i)
            {
                const auto& cell = pattern.cells[(size_t) i + 1];
                // Two points are the least a split draw cell can have, one at either end of its
                // section; the assertion also guards front() and back() below.
                ASSERT_GE (cell.points.size(), 2u);
                EXPECT_EQ (cell.points.front().t, 0.0f);
                EXPECT_EQ (cell.points.back().t, 1.0f);
                // Both cells at a boundary take the curve's own value there, which keeps the block
                // continuous even at a jump. With n = 2 the boundary is 0.5, where the source
                // reads 0.6, the value of the segment that ends there; the two jump points
                // themselves go into the later cell.
                EXPECT_EQ (cell.points.front().v, source.valueAt (cell.from));
                EXPECT_EQ (cell.points.back().v, source.valueAt (cell.to));
                EXPECT_EQ (cell.a, cell.points.front().v);
                EXPECT_EQ (cell.b, cell.points.back().v);

                // Equal times are allowed, since both points of a jump can sit at the same place
                // in a cell.
                for (size_t j = 1; j < cell.points.size(); ++j)
                    EXPECT_LE (cell.points[j - 1].t, cell.points[j].t) << "cell " << i << " point " << j;
            }

            // Back come the source's values at its ends and its inner points, with their times
            // moved by at most the 0.01 margin of a cell.
            ASSERT_EQ (merged.points.size(), source.points.size());
            EXPECT_EQ (merged.a, source.valueAt (0.0f));
            EXPECT_EQ (merged.b, source.valueAt (1.0f));
            EXPECT_EQ (merged.points.front().v, merged.a);
            EXPECT_EQ (merged.points.back().v, merged.b);

            for (size_t j = 0; j < source.points.size(); ++j)
            {
                // The margin is measured in a cell's own time, so it shrinks by n on the whole
                // curve: with n = 4 a point may move by 0.0025. The 1e-6 covers float rounding.
                EXPECT_NEAR (merged.points[j].t, source.points[j].t, 0.01 / n + 1e-6) << "point " << j;

                // The first and last points are left out because their values were compared with
                // the curve's ends above.
                if (j > 0 && j + 1 < source.points.size())
                {
                    EXPECT_EQ (merged.points[j].v, source.points[j].v) << "point " << j;
                }
            }
        }
    }
}

TEST (PatternBlocks, SawOverFourCells)
{
    auto pattern = filled (4);
    veltra::splitBlock (pattern, { 0, 4 }, makeCell (veltra::saw, 0.0f, 1.0f));

    // Quarters are exact in float and this saw rises from 0 to 1, so one table serves for both the
    // section ends and the values there.
    const float bounds[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    for (int i = 0; i < 4; ++i)
    {
        const auto& c = pattern.cells[(size_t) i];
        EXPECT_EQ (c.from, bounds[i]);
        EXPECT_EQ (c.to, bounds[i + 1]);
        EXPECT_EQ (c.a, bounds[i]);
        EXPECT_EQ (c.b, bounds[i + 1]);
        EXPECT_EQ (veltra::blockAround (pattern, i), Range (0, 4));
    }
}

TEST (PatternBlocks, BlockAroundFindsOnlyWholeChains)
{
    using namespace veltra;

    // All values are 0.5, so the expected ranges depend on shape and section alone.
    auto cell = [] (int shape, float from, float to) { return makeCell (shape, 0.5f, 0.5f, from, to); };
    const auto full = cell (saw, 0.0f, 1.0f);

    struct Case
    {
        const char* what;
        std::vector<Cell> cells;
        std::vector<Range> expected; // per cell
    };

    // A block needs cells of one shape whose sections join exactly and run from 0 to 1; otherwise
    // a cell is its own range. In the touching case, cell 1 ends at 1 and cell 2 starts again at
    // 0, which gives 0..2 and 2..4. In the broken chain, 0.3 joins the first two cells but the
    // third starts at 0.7 instead of 0.6, so even the two that fit stay single.
    const Case cases[] = {
        { "a block between whole cells",
          { full, cell (saw, 0.0f, 0.5f), cell (saw, 0.5f, 1.0f), full },
          { { 0, 1 }, { 1, 3 }, { 1, 3 }, { 3, 4 } } },
        { "touching blocks of one shape stay apart",
          { cell (saw, 0.0f, 0.5f), cell (saw, 0.5f, 1.0f), cell (saw, 0.0f, 0.5f), cell (saw, 0.5f, 1.0f) },
          { { 0, 2 }, { 0, 2 }, { 2, 4 }, { 2, 4 } } },
        { "whole cells of one shape are no block", { full, full, full }, { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
        { "a chain that starts inside the curve",
          { cell (saw, 0.25f, 0.5f), cell (saw, 0.5f, 0.75f), cell (saw, 0.75f, 1.0f) },
          { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
        { "a chain that stops inside the curve",
          { cell (saw, 0.0f, 0.25f), cell (saw, 0.25f, 0.5f), full },
          { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
        { "equal sections of different shapes",
          { cell (saw, 0.0f, 0.5f), cell (sineIn, 0.5f, 1.0f) },
          { { 0, 1 }, { 1, 2 } } },
        { "section ends that differ by one ulp",
          { cell (saw, 0.0f, 0.5f), cell (saw, std::nextafter (0.5f, 1.0f), 1.0f) },
          { { 0, 1 }, { 1, 2 } } },
        { "a block of hold cells", { cell (hold, 0.0f, 0.5f), cell (hold, 0.5f, 1.0f) }, { { 0, 2 }, { 0, 2 } } },
        { "a broken chain breaks the whole run",
          { cell (saw, 0.0f, 0.3f), cell (saw, 0.3f, 0.6f), cell (saw, 0.7f, 1.0f) },
          { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
    };

    for (const auto& c : cases)
    {
        Pattern pattern;
        pattern.cells = c.cells;

        // The search is started from each cell in turn, since a block must be found whole from its
        // middle and its end as well as from its start.
        for (size_t k = 0; k < c.cells.size(); ++k)
            EXPECT_EQ (blockAround (pattern, (int) k), c.expected[k]) << c.what << ", cell " << k;
    }
}

TEST (PatternBlocks, HoldSplitsToItsValueAndMergesFromItsFirstA)
{
    auto pattern = filled (3);
    veltra::splitBlock (pattern, { 0, 3 }, makeCell (veltra::hold, 0.7f, 0.1f));

    for (const auto& c : pattern.cells)
    {
        EXPECT_EQ (c.a, 0.7f);
        EXPECT_EQ (c.b, 0.7f);
    }

    // The outer cells are changed in different fields to show which one counts: the merge takes
    // 0.4 from the first cell's a for both results and ignores the 0.9 in the last cell's b.
    pattern.cells[0].a = 0.4f;
    pattern.cells[2].b = 0.9f;
    const auto merged = veltra::mergeBlock (pattern, { 0, 3 });
    EXPECT_EQ (merged.a, 0.4f);
    EXPECT_EQ (merged.b, 0.4f);
}

TEST (PatternBlocks, SplitSpreadsTheWholeCurveWhateverTheSourceSection)
{
    auto whole = filled (3), sectioned = filled (3);
    veltra::splitBlock (whole, { 0, 3 }, makeCell (veltra::sineS, 0.1f, 0.6f));
    // The source's section 0.2..0.4 is dropped when it is spread over several cells; the first
    // cell still gets 0 to 1/3 of the full curve.
    veltra::splitBlock (sectioned, { 0, 3 }, makeCell (veltra::sineS, 0.1f, 0.6f, 0.2f, 0.4f));

    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (sameCell (whole.cells[i], sectioned.cells[i])) << "cell " << i;
}

TEST (PatternBlocks, DrawPointsLandInTheirCells)
{
    // Two points give each cell just its values at the section ends.
    {
        auto pattern = filled (3);
        veltra::splitBlock (pattern, { 0, 3 }, makeDraw ({ { 0.0f, 0.0f }, { 1.0f, 0.9f } }));

        for (const auto& c : pattern.cells)
        {
            ASSERT_EQ (c.points.size(), 2u);
            // The line rises from 0 to 0.9, so the middle cell, with section 1/3..2/3, gets 0.3
            // and 0.6.
            EXPECT_NEAR (c.points[0].v, 0.9f * c.from, 1e-6);
            EXPECT_NEAR (c.points[1].v, 0.9f * c.to, 1e-6);
        }
    }

    // A point on the boundary belongs to the later cell; points near the edges keep a margin.
    struct Case
    {
        // t is a time on the whole curve, cell the index where the point should land, and localT
        // its time within that cell.
        float t;
        size_t cell;
        float localT;
    };

    // With two cells the time is doubled, and the fraction is kept within 0.01..0.99. So 0.5
    // becomes 1.0, cell 1 at 0, raised to 0.01; 0.4975 becomes 0.995, cell 0, lowered to 0.99;
    // 0.25 lands at 0.5 and needs no margin.
    const Case cases[] = { { 0.5f, 1, 0.01f }, { 0.4975f, 0, 0.99f }, { 0.502f, 1, 0.01f }, { 0.25f, 0, 0.5f },
                           { 0.004f, 0, 0.01f } };

    for (const auto& c : cases)
    {
        auto pattern = filled (2);
        veltra::splitBlock (pattern, { 0, 2 }, makeDraw ({ { 0.0f, 0.2f }, { c.t, 0.7f }, { 1.0f, 0.4f } }));

        const auto& home = pattern.cells[c.cell];
        const auto& other = pattern.cells[1 - c.cell];
        // Three points are the two section ends plus the one that landed here; the other cell has
        // just its ends.
        ASSERT_EQ (home.points.size(), 3u) << "t " << c.t;
        EXPECT_EQ (other.points.size(), 2u) << "t " << c.t;
        EXPECT_FLOAT_EQ (home.points[1].t, c.localT) << "t " << c.t;
        EXPECT_EQ (home.points[1].v, 0.7f) << "t " << c.t;
    }
}

TEST (PatternBlocks, MergeFallsBackToValuesWhereEndsHaveNoPoints)
{
    using namespace veltra;
    Pattern pattern;
    // The first cell is a draw cell without points and the last is a saw, so the ends come from
    // the first a, 0.3, and the last b, 0.6. The middle cell adds its inner point at (1 + 0.5) / 3
    // = 0.5, while its own end points, both 0.1, do not appear in the result.
    pattern.cells = { makeCell (draw, 0.3f, 0.3f),
                      makeDraw ({ { 0.0f, 0.1f }, { 0.5f, 0.8f }, { 1.0f, 0.1f } }),
                      makeCell (saw, 0.2f, 0.6f) };

    const auto merged = mergeBlock (pattern, { 0, 3 });
    ASSERT_EQ (merged.points.size(), 3u);
    EXPECT_EQ (merged.points[0].t, 0.0f);
    EXPECT_EQ (merged.points[0].v, 0.3f);
    EXPECT_FLOAT_EQ (merged.points[1].t, 0.5f);
    EXPECT_EQ (merged.points[1].v, 0.8f);
    EXPECT_EQ (merged.points[2].t, 1.0f);
    EXPECT_EQ (merged.points[2].v, 0.6f);
    EXPECT_EQ (merged.a, 0.3f);
    EXPECT_EQ (merged.b, 0.6f);
}

TEST (PatternBlocks, SingleCellRangesCopyAsTheyAre)
{
    const auto odd = makeCell (veltra::sineOut, 0.1f, 0.7f, 0.3f, 0.6f);
    auto pattern = filled (3);

    // The odd section 0.3..0.6 would not survive a split over several cells, so finding it again
    // shows a plain copy.
    veltra::splitBlock (pattern, { 1, 2 }, odd);
    EXPECT_TRUE (sameCell (pattern.cells[1], odd));
    EXPECT_TRUE (sameCell (pattern.cells[0], veltra::Cell {}));
    EXPECT_TRUE (sameCell (pattern.cells[2], veltra::Cell {}));
    EXPECT_TRUE (sameCell (veltra::mergeBlock (pattern, { 1, 2 }), odd));
}

TEST (PatternBlocks, SplittingACellOfTheRangeOverItReadsTheCellAsItWas)
{
    auto pattern = filled (3);
    pattern.cells[0] = makeDraw ({ { 0.0f, 0.2f }, { 0.5f, 0.9f }, { 1.0f, 0.4f } });

    auto expected = filled (3);
    veltra::splitBlock (expected, { 0, 3 }, pattern.cells[0]);
    // The source is itself the first cell of the range being written. If later cells were worked
    // out from its new contents, cells 1 and 2 would differ from the expected pattern, whose
    // source lay outside it.
    veltra::splitBlock (pattern, { 0, 3 }, pattern.cells[0]);

    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (sameCell (pattern.cells[i], expected.cells[i])) << "cell " << i;
}
