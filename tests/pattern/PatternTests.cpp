/*
 * Checks the values of single cells and whole patterns, the position text, the table of lengths
 * and the random cell generators. The value tests run tables of cases through the float code and
 * compare them with worked results or with referenceCurve in double precision. The random tests
 * use fixed seeds, so a failure can be repeated; expectValidDraw holds the rules that randomCell
 * and randomizeDraw share for draw cells, and one test replays the generator call by call to pin
 * the order of draws.
 */
#include "tests/pattern/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using veltra::test::makeCell;
using veltra::test::makeDraw;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The curves in double precision, as an independent reference for the float code.
double referenceCurve (int shape, double u)
{
    // u is the position on the whole curve, and these shapes run from 0 to 1 over it; saw takes
    // the default, a straight line.
    switch (shape)
    {
        case veltra::sineOut: return std::sin (u * pi / 2);
        case veltra::sineIn:  return 1 - std::cos (u * pi / 2);
        case veltra::sineS:   return (1 - std::cos (u * pi)) / 2;
        default:              return u;
    }
}
} // namespace

TEST (Pattern, EmptyPatternIsZero)
{
    EXPECT_EQ (veltra::Pattern{}.valueAt (0.5), 0.0f);
}

TEST (Pattern, CellValues)
{
    using namespace veltra;
    const auto jump = makeDraw ({ { 0.0f, 0.2f }, { 0.5f, 1.0f }, { 0.5f, 0.4f }, { 1.0f, 0.4f } });

    struct Case
    {
        const char* what;
        Cell cell;
        // A tolerance of 0 makes EXPECT_NEAR demand equality, used where a stored value should
        // come back unchanged.
        float x, expected, tolerance;
    };

    // A section is stretched so that it starts at a and ends at b. For sineIn over 0..0.5, x = 0.5
    // reads the curve at 0.25, about 0.0761, and divides by its value at 0.5, about 0.2929, which
    // gives 0.2599. Near its top sineOut has almost no rise between 0.999999 and 1, so dividing by
    // that rise would be useless; a straight line is expected instead, 0.2 + 0.5 * 0.4 = 0.4.
    const Case cases[] = {
        { "sineS starts at a", makeCell (sineS, 0.2f, 0.8f), 0.0f, 0.2f, 0.0f },
        { "sineS mid", makeCell (sineS, 0.2f, 0.8f), 0.5f, 0.5f, 1e-6f },
        { "sineS ends at b", makeCell (sineS, 0.2f, 0.8f), 1.0f, 0.8f, 1e-6f },
        { "sineOut mid", makeCell (sineOut, 0.0f, 1.0f), 0.5f, 0.70710678f, 1e-6f },
        { "sineIn mid", makeCell (sineIn, 0.0f, 1.0f), 0.5f, 0.29289322f, 1e-6f },
        { "falling saw", makeCell (saw, 1.0f, 0.0f), 0.25f, 0.75f, 1e-6f },
        { "saw section starts at a", makeCell (saw, 0.1f, 0.9f, 0.25f, 0.5f), 0.0f, 0.1f, 0.0f },
        { "saw section ends at b", makeCell (saw, 0.1f, 0.9f, 0.25f, 0.5f), 1.0f, 0.9f, 0.0f },
        { "saw section is linear", makeCell (saw, 0.1f, 0.9f, 0.25f, 0.5f), 0.25f, 0.3f, 1e-6f },
        { "sineIn section is stretched", makeCell (sineIn, 0.0f, 1.0f, 0.0f, 0.5f), 0.5f, 0.25989152f, 1e-6f },
        { "flat section is a line", makeCell (sineOut, 0.2f, 0.6f, 0.999999f, 1.0f), 0.5f, 0.4f, 1e-6f },
        { "flat section is a line, quarter", makeCell (sineOut, 0.2f, 0.6f, 0.999999f, 1.0f), 0.25f, 0.3f, 1e-6f },
        { "hold ignores b", makeCell (hold, 0.3f, 0.9f), 0.7f, 0.3f, 0.0f },
        { "unknown shape holds", makeCell (7, 0.3f, 0.9f), 0.7f, 0.3f, 0.0f },
        { "negative shape holds", makeCell (-1, 0.3f, 0.9f), 0.7f, 0.3f, 0.0f },
        { "draw: first segment reaching x wins", jump, 0.5f, 1.0f, 0.0f },
        { "draw: just after a jump", jump, 0.5001f, 0.4f, 0.0f },
        { "draw: interpolates", jump, 0.25f, 0.6f, 1e-6f },
        { "draw without points is a", makeCell (draw, 0.35f, 0.9f), 0.6f, 0.35f, 0.0f },
        { "draw with one point, left", makeCell (draw, 0.1f, 0.1f, 0.0f, 1.0f, { { 0.3f, 0.8f } }), 0.0f, 0.8f, 0.0f },
        { "draw with one point, right", makeCell (draw, 0.1f, 0.1f, 0.0f, 1.0f, { { 0.3f, 0.8f } }), 1.0f, 0.8f, 0.0f },
        { "draw holds after its last point", makeDraw ({ { 0.0f, 0.1f }, { 0.6f, 0.7f } }), 0.9f, 0.7f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.cell.valueAt (c.x), c.expected, c.tolerance) << c.what;

    // The same cell would give 0 from valueAt, which holds a; here the line from a to b is read at
    // a quarter.
    EXPECT_FLOAT_EQ (makeCell (hold, 0.0f, 1.0f).curveValueAt (0.25f), 0.25f) << "curveValueAt reads hold as saw";
}

TEST (Pattern, CurveSectionsFollowTheWholeCurve)
{
    struct Section
    {
        float from, to;
    };

    // The sections cover the start, the end and the inside of the curve, thirds that float cannot
    // hold exactly, and a short last piece where sineOut is nearly flat.
    const Section sections[] = {
        { 0.0f, 0.5f }, { 0.5f, 1.0f }, { 0.2f, 0.7f }, { 1.0f / 3, 2.0f / 3 }, { 0.9f, 1.0f }
    };
    const float a = 0.15f, b = 0.85f;

    // The loop relies on the curve shapes being numbered in a row from sineOut to saw.
    for (int shape = veltra::sineOut; shape <= veltra::saw; ++shape)
    {
        for (const auto s : sections)
        {
            const auto cell = makeCell (shape, a, b, s.from, s.to);
            // d and c are the reference values at the section's start and end, which the formula
            // below maps to a and b.
            const auto d = referenceCurve (shape, s.from), c = referenceCurve (shape, s.to);

            EXPECT_EQ (cell.valueAt (0.0f), a) << "shape " << shape << " section " << s.from;

            for (const auto x : { 0.25f, 0.5f, 0.75f, 1.0f })
            {
                const auto e = referenceCurve (shape, s.from + (s.to - s.from) * (double) x);
                // For saw over 0.2..0.7 at x = 0.5, e is 0.45, so the expected value is 0.15 +
                // 0.25 * 0.7 / 0.5 = 0.5.
                EXPECT_NEAR (cell.valueAt (x), a + (e - d) * (b - a) / (c - d), 2e-5)
                    << "shape " << shape << " section " << s.from << ".." << s.to << " x " << x;
            }
        }
    }
}

TEST (Pattern, PatternValuePicksCellAndPosition)
{
    veltra::Pattern pattern;

    // Cell k rises from 0.3k to 0.3k + 0.1, so a value tells both the cell and the position in it.
    for (int k = 0; k < 3; ++k)
        pattern.cells.push_back (makeCell (veltra::saw, 0.3f * (float) k, 0.3f * (float) k + 0.1f));

    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double phase;
        float expected;
    };

    // The phase is multiplied by the three cells: 0.5 gives 1.5, halfway through cell 1, so 0.3 +
    // 0.05 = 0.35. Finite phases outside 0..1 stop at the ends, and 1.0 is the end of the last
    // cell, 0.7. NaN and both infinities read the start, so plus infinity does not count as a
    // large phase.
    const Case cases[] = {
        { 0.0, 0.0f },         { 0.5, 0.35f },        { 1.0 / 3, 0.3f },     { 0.999, 0.6997f },
        { 1.0, 0.7f },         { -0.5, 0.0f },        { 1.5, 0.7f },         { std::nan (""), 0.0f },
        { inf, 0.0f },         { -inf, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (pattern.valueAt (c.phase), c.expected, 1e-6) << "phase " << c.phase;
}

TEST (Pattern, PositionText)
{
    struct Case
    {
        double quarterNotes;
        int numerator, denominator;
        const char* expected;
    };

    // The text is bar, beat and sixteenth, counted from 1. In 6/8 a bar is 3 quarter notes, so 3.5
    // leaves one eighth: bar 2, beat 2. A time just short of a line, 4 - 1e-12, counts as the next
    // bar, but 3.999 does not. Zero or negative signature parts act as 1: in 4/0 a beat is 4
    // quarter notes, so 2.0 is its ninth sixteenth. Negative and non-finite times give the start.
    const Case cases[] = {
        { 0.0, 4, 4, "1.1.1" },
        { 0.25, 4, 4, "1.1.2" },
        { 1.75, 4, 4, "1.2.4" },
        { 4.0, 4, 4, "2.1.1" },
        { 4.0 - 1e-12, 4, 4, "2.1.1" },
        { 3.999, 4, 4, "1.4.4" },
        { 3.5, 6, 8, "2.2.1" },
        { -3.0, 4, 4, "1.1.1" },
        { 2.0, 0, 4, "3.1.1" },
        { 2.0, 4, 0, "1.1.9" },
        { 2.0, -3, -8, "1.1.9" },
        { 1.5, 4, 2, "1.1.7" },
        { 29.0, 7, 8, "9.3.1" },
        { 1000.0, 4, 4, "251.1.1" },
        { std::nan (""), 4, 4, "1.1.1" },
        { std::numeric_limits<double>::infinity(), 4, 4, "1.1.1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (veltra::positionText (c.quarterNotes, c.numerator, c.denominator), juce::String (c.expected))
            << c.quarterNotes << " in " << c.numerator << "/" << c.denominator;
}

TEST (Pattern, LengthsTable)
{
    // The size is asserted first because the checks below index up to entry 12.
    ASSERT_EQ (std::size (veltra::lengths), 13u);
    EXPECT_STREQ (veltra::lengths[0].label, "1/32 bar");
    EXPECT_EQ (veltra::lengths[0].bars, 0.03125);
    EXPECT_STREQ (veltra::lengths[5].label, "1 bar");
    EXPECT_STREQ (veltra::lengths[6].label, "2 bars");
    EXPECT_STREQ (veltra::lengths[12].label, "8 bars");
    EXPECT_EQ (veltra::lengths[12].bars, 8.0);

    // The fixed lengths must rise strictly, so two equal entries fail as well.
    for (int i = 1; i < veltra::numFixedLengths; ++i)
        EXPECT_LT (veltra::lengths[i - 1].bars, veltra::lengths[i].bars) << i;
}

//==============================================================================
namespace
{
// juce::Random's first draws after a small seed are far from uniform, so every
// generator here makes a long run of cells, as the processor's own generator does.
constexpr juce::int64 seeds[] = { 1, 2, 42, 1234567, 0x5eed5eed5eedLL };
constexpr int cellsPerSeed = 1000;

// The assertion on the size returns from this helper alone, before the points are indexed; the
// calling test carries on.
void expectValidDraw (const veltra::Cell& c)
{
    ASSERT_EQ (c.points.size(), 4u);
    EXPECT_EQ (c.points[0].t, 0.0f);
    EXPECT_EQ (c.points[3].t, 1.0f);
    // The two inner times come from draws in 0..0.7, the smaller plus 0.1 and the larger plus 0.2.
    // Draws of 0.35 and 0.14 give 0.24 and 0.55. The inner points therefore stay in order and at
    // least 0.1 apart, apart from float rounding.
    EXPECT_GE (c.points[1].t, 0.1f);
    EXPECT_LT (c.points[1].t, 0.8f);
    EXPECT_GE (c.points[2].t, 0.2f);
    EXPECT_LT (c.points[2].t, 0.9f);
    EXPECT_GE (c.points[2].t - c.points[1].t, 0.1f - 1e-6f);

    for (const auto& p : c.points)
    {
        EXPECT_GE (p.v, 0.0f);
        EXPECT_LT (p.v, 1.0f);
    }

    EXPECT_EQ (c.a, c.points.front().v);
    EXPECT_EQ (c.b, c.points.back().v);
    EXPECT_EQ (c.from, 0.0f);
    EXPECT_EQ (c.to, 1.0f);
}
} // namespace

TEST (Pattern, RandomCellsKeepTheInvariants)
{
    int shapesSeen[veltra::numShapes] = {};

    for (const auto seed : seeds)
    {
        juce::Random r (seed);

        for (int i = 0; i < cellsPerSeed; ++i)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << ", cell " << i);
            const auto c = veltra::randomCell (r);

            // The shape is used as an index into shapesSeen, so a value out of range has to end
            // the test here.
            ASSERT_GE (c.shape, 0);
            ASSERT_LT (c.shape, veltra::numShapes);
            ++shapesSeen[c.shape];

            EXPECT_GE (c.a, 0.0f);
            EXPECT_LT (c.a, 1.0f);
            EXPECT_GE (c.b, 0.0f);
            EXPECT_LT (c.b, 1.0f);
            EXPECT_EQ (c.from, 0.0f);
            EXPECT_EQ (c.to, 1.0f);

            if (c.shape == veltra::draw)
                expectValidDraw (c);
            else
                EXPECT_TRUE (c.points.empty());

            if (c.shape == veltra::hold)
            {
                EXPECT_EQ (c.a, c.b);
            }
        }
    }

    // Counts are summed over all seeds, 5000 cells in total, so this catches a shape that is rare
    // or never drawn without asking for an even spread per seed.
    for (int s = 0; s < veltra::numShapes; ++s)
        EXPECT_GT (shapesSeen[s], 600) << "shape " << s;
}

TEST (Pattern, RandomCellDrawsInItsDocumentedOrder)
{
    // The same generator state must give the same cells in every build, so the draw order is part of the contract.
    for (const auto seed : seeds)
    {
        // Both generators start in the same state; replay makes the expected calls by hand beside
        // randomCell.
        juce::Random r (seed), replay (seed);

        for (int i = 0; i < cellsPerSeed; ++i)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << ", cell " << i);
            const auto c = veltra::randomCell (r);

            // A different shape would use a different number of draws and leave the two generators
            // out of step, so the test stops here.
            ASSERT_EQ (c.shape, replay.nextInt (veltra::numShapes));
            // These two draws are made for every shape, even hold and draw, which do not keep
            // them. Skipping them there would shift all later cells.
            const auto a = replay.nextFloat();
            const auto b = replay.nextFloat();

            if (c.shape == veltra::hold)
            {
                const auto held = replay.nextFloat();
                EXPECT_EQ (c.a, held);
                EXPECT_EQ (c.b, held);
            }
            else if (c.shape == veltra::draw)
            {
                // The times are drawn before the point values and sorted afterwards, so the first
                // draw may belong to either inner point.
                const auto d1 = replay.nextFloat() * 0.7f, d2 = replay.nextFloat() * 0.7f;
                EXPECT_EQ (c.points[1].t, juce::jmin (d1, d2) + 0.1f);
                EXPECT_EQ (c.points[2].t, juce::jmax (d1, d2) + 0.2f);

                for (const auto& p : c.points)
                    EXPECT_EQ (p.v, replay.nextFloat());
            }
            else
            {
                EXPECT_EQ (c.a, a);
                EXPECT_EQ (c.b, b);
            }
        }

        // Both generators must have made the same number of draws.
        EXPECT_EQ (r.nextInt(), replay.nextInt()) << "seed " << seed;
    }
}

TEST (Pattern, RandomizeDrawReplacesAnyCell)
{
    for (const auto seed : seeds)
    {
        juce::Random r (seed);

        for (int i = 0; i < cellsPerSeed; ++i)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << ", cell " << i);
            // The starting cell has another shape, a partial section and a single point, so
            // anything randomizeDraw left behind would fail the checks below.
            auto c = makeCell (veltra::sineIn, 0.9f, 0.9f, 0.25f, 0.5f, { { 0.5f, 0.5f } });
            veltra::randomizeDraw (c, r);

            EXPECT_EQ (c.shape, veltra::draw);
            expectValidDraw (c);
        }
    }
}
