/*
 * Treats a run of cells as one block: splitting spreads a source cell over a range as consecutive
 * sections, the search finds such a run again, and merging turns it back into one cell. Nothing
 * marks a block except the from and to of its cells, so code that changes these, or inserts or
 * removes a cell inside a run, dissolves the block.
 */
#include "engine/Pattern.h"

#include <cmath>

namespace veltra
{

namespace
{
// Exact comparison works because splitBlock computes a cell's to and its right neighbour's from
// with the same division. The bounds on 1 and 0 keep two whole cells, or two adjacent blocks, from
// joining.
bool chains (const Cell& left, const Cell& right) noexcept
{
    return left.shape == right.shape && left.to < 1.0f && right.from > 0.0f && left.to == right.from;
}

bool isCurve (int shape) noexcept
{
    return shape >= sineOut && shape <= saw;
}

// A range outside the pattern is a caller's mistake; clipping it keeps the cells in bounds.
juce::Range<int> clipToPattern (const Pattern& pattern, juce::Range<int> range) noexcept
{
    jassert (! range.isEmpty() && range.getStart() >= 0 && range.getEnd() <= (int) pattern.cells.size());
    return range.getIntersectionWith ({ 0, (int) pattern.cells.size() });
}

// The interior points: all but the first and the last.
template <typename Fn>
void forEachInteriorPoint (const Cell& cell, Fn&& fn)
{
    for (size_t j = 1; j + 1 < cell.points.size(); ++j)
        fn (cell.points[j]);
}
} // namespace

juce::Range<int> blockAround (const Pattern& pattern, int k)
{
    const auto& cells = pattern.cells;
    const auto n = (int) cells.size();

    jassert (k >= 0 && k < n);

    // The assertion is gone in release builds, so a bad index still has to return before a cell is
    // read.
    if (k < 0 || k >= n)
        return { k, k + 1 };

    auto first = k;

    while (first >= 1 && chains (cells[(size_t) first - 1], cells[(size_t) first]))
        --first;

    auto last = first;

    while (last + 1 < n && chains (cells[(size_t) last], cells[(size_t) last + 1]))
        ++last;

    // A run counts only when it is complete. If the last of three slices is replaced, the other
    // two end at 2/3 and each is treated as a single cell.
    if (last > first && cells[(size_t) first].from == 0.0f && cells[(size_t) last].to == 1.0f)
        return { first, last + 1 };

    return { k, k + 1 };
}

Cell mergeBlock (const Pattern& pattern, juce::Range<int> range)
{
    range = clipToPattern (pattern, range);

    if (range.isEmpty())
        return {};

    const auto start = range.getStart();
    const auto n = range.getLength();
    const auto& first = pattern.cells[(size_t) start];
    const auto& last = pattern.cells[(size_t) range.getEnd() - 1];

    if (n == 1)
        return first;

    Cell merged;
    merged.shape = first.shape;

    // Slices of one curve or hold need no resampling: the outer edge values and the default
    // section 0..1 describe the whole.
    if (first.shape != draw)
    {
        merged.a = first.a;
        merged.b = first.shape == hold ? first.a : last.b;
        return merged;
    }

    merged.points.push_back ({ 0.0f, first.points.empty() ? first.a : first.points.front().v });

    // Each cell's end points are skipped, since splitBlock adds them at the cuts. In a block of 2,
    // a point at 0.5 of the second cell lands at (1 + 0.5) / 2 = 0.75.
    for (auto k = start; k < range.getEnd(); ++k)
        forEachInteriorPoint (pattern.cells[(size_t) k], [&] (const Point& p) {
            merged.points.push_back ({ ((float) (k - start) + p.t) / (float) n, p.v });
        });

    merged.points.push_back ({ 1.0f, last.shape == draw && ! last.points.empty() ? last.points.back().v : last.b });

    merged.a = merged.points.front().v;
    merged.b = merged.points.back().v;
    return merged;
}

// For two or more cells the source's own from and to are not read: it is taken as a whole curve.
void splitBlock (Pattern& pattern, juce::Range<int> range, const Cell& source)
{
    range = clipToPattern (pattern, range);

    if (range.isEmpty())
        return;

    const auto start = range.getStart();
    const auto n = range.getLength();

    if (n == 1)
    {
        pattern.cells[(size_t) start] = source;
        return;
    }

    // A copy, so that a source that is one of the range's cells is not overwritten while it is read.
    const auto src = source;
    const auto A = src.a;
    const auto B = src.b;
    const auto fn = (float) n;

    for (int i = 0; i < n; ++i)
    {
        auto& cell = pattern.cells[(size_t) (start + i)];
        cell = Cell {};
        cell.shape = src.shape;
        cell.from = (float) i / fn;
        cell.to = (float) (i + 1) / fn;

        if (isCurve (src.shape))
        {
            // The edges lie on the source curve, so neighbours meet. A sineOut from 0 to 1 split
            // in two gives 0 to 0.707 and 0.707 to 1.
            cell.a = std::fma (B - A, curve (src.shape, cell.from), A);
            cell.b = std::fma (B - A, curve (src.shape, cell.to), A);
        }
        else if (src.shape == draw)
        {
            cell.points.push_back ({ 0.0f, src.valueAt (cell.from) });

            forEachInteriorPoint (src, [&] (const Point& p) {
                const auto scaled = p.t * fn;

                // With 4 cells, a point at 0.6 scales to 2.4 and goes to cell 2 at 0.4. The outer
                // limit keeps a point at 1 in the last cell; the inner one keeps points strictly
                // between the two edge points, in sorted order.
                if (juce::jlimit (0.0f, fn - 1.0f, std::floor (scaled)) == (float) i)
                    cell.points.push_back ({ juce::jlimit (0.01f, 0.99f, scaled - (float) i), p.v });
            });

            cell.points.push_back ({ 1.0f, src.valueAt (cell.to) });
            cell.a = cell.points.front().v;
            cell.b = cell.points.back().v;
        }
        else
        {
            // hold, and any unknown index, which evaluates as hold
            cell.a = cell.b = A;
        }
    }
}

} // namespace veltra
