/*
 * Turns mouse presses on the curve into selection changes and cell edits of the current layer. A
 * press either starts a selection drag or grabs a handle, and grabbing copies the cells as they
 * stand; later drag steps rebuild the pattern from that copy, so moving back and forth accumulates
 * no rounding or clamping. One undo step is pushed before a press first edits cells. Presses and
 * drags run inside a wrapper that mutes the view's own change callbacks and then records the
 * resulting state, which later callbacks are compared with to decide whether the press must end.
 */
#include "editor/VeltraView.h"

#include <cmath>
#include <cstring>

namespace
{
// Pixel offsets of the plot inside the view. Mouse positions have them removed before scaling: a y
// of top gives the value 1, and a y of top plus plotHeight() gives 0.
constexpr float left = 54.0f;
constexpr float top = 8.0f;

enum class End
{
    start,
    end,
    both
};

// Points count only while the shape is draw. A draw cell with no points is read through a and b
// like the other shapes.
bool hasPoints (const veltra::Cell& c)
{
    return c.shape == veltra::draw && !c.points.empty();
}

float startValue (const veltra::Cell& c)
{
    return hasPoints (c) ? c.points.front().v : c.a;
}

float endValue (const veltra::Cell& c)
{
    return hasPoints (c) ? c.points.back().v : c.b;
}

// The end of a cell that a group move or a spread acts on.
End movingEnd (const veltra::Cell& c, VeltraView::Ends ends)
{
    const auto s = startValue (c), e = endValue (c);

    // A hold cell has one level and a flat cell has no higher or lower end, so both move as a
    // whole. Otherwise, with a start of 0.2 and an end of 0.8, higher picks the end and lower
    // picks the start.
    if (c.shape == veltra::hold || ends == VeltraView::Ends::both || s == e)
        return End::both;

    if (ends == VeltraView::Ends::higher)
        return s > e ? End::start : End::end;

    return s < e ? End::start : End::end;
}

// The value of the end that lies on a spread's line.
float anchorValue (const veltra::Cell& c, VeltraView::Ends ends)
{
    // When both ends move, the start value stands for the cell.
    return movingEnd (c, ends) == End::end ? endValue (c) : startValue (c);
}

void moveBy (veltra::Cell& c, End which, float delta)
{
    // Each value is clamped on its own, so a large move can flatten a shape: 0.9 and 0.5 moved by
    // 0.3 become 1.0 and 0.8.
    const auto shift = [delta] (float& v) { v = juce::jlimit (0.0f, 1.0f, v + delta); };

    if (hasPoints (c))
    {
        if (which == End::both)
            for (auto& p : c.points)
                shift (p.v);
        else
            shift (which == End::start ? c.points.front().v : c.points.back().v);

        // a and b mirror the first and last point, so code that reads them directly sees the same
        // ends as code that reads the points.
        c.a = c.points.front().v;
        c.b = c.points.back().v;
        return;
    }

    if (which != End::end)
        shift (c.a);

    if (which != End::start)
        shift (c.b);
}

void setEndValue (veltra::Cell& c, float value)
{
    if (hasPoints (c))
    {
        c.points.back().v = value;
        c.a = c.points.front().v;
        c.b = value;
    }
    else if (c.shape == veltra::hold)
    {
        // A hold cell has a single level, so its end cannot change without its start.
        c.a = c.b = value;
    }
    else
    {
        c.b = value;
    }
}

void setStartValue (veltra::Cell& c, float value)
{
    if (hasPoints (c))
    {
        c.points.front().v = value;
        c.a = value;
        c.b = c.points.back().v;
    }
    else if (c.shape == veltra::hold)
    {
        c.a = c.b = value;
    }
    else
    {
        c.a = value;
    }
}

bool overlaps (juce::Range<int> block, juce::Range<int> selection)
{
    // Both ranges exclude their end, so blocks that merely touch the selection do not overlap it:
    // 0 to 4 and 4 to 8 give false.
    return block.getStart() < selection.getEnd() && selection.getStart() < block.getEnd();
}

double distanceToSegment (juce::Point<double> p, juce::Point<double> a, juce::Point<double> b)
{
    const auto d = b - a;
    const auto lengthSquared = d.x * d.x + d.y * d.y;

    // Two coinciding points give a zero length, which must not be divided by; the end-point
    // distance below covers that case.
    if (lengthSquared > 0.0)
    {
        const auto t = ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / lengthSquared;

        // t is where the perpendicular from p meets the line. Outside 0..1 it misses the segment,
        // and the nearer end point decides.
        if (t >= 0.0 && t <= 1.0)
            return p.getDistanceFrom (a + d * t);
    }

    return std::min (p.getDistanceFrom (a), p.getDistanceFrom (b));
}

// Bit-for-bit, so a cell holding NaN still equals its own copy.
bool same (float x, float y)
{
    return std::memcmp (&x, &y, sizeof (float)) == 0;
}

bool sameCells (const std::vector<veltra::Cell>& x, const std::vector<veltra::Cell>& y)
{
    const auto sameCell = [] (const veltra::Cell& c, const veltra::Cell& d)
    {
        return c.shape == d.shape && same (c.a, d.a) && same (c.b, d.b) && same (c.from, d.from) && same (c.to, d.to)
               && std::equal (c.points.begin(), c.points.end(), d.points.begin(), d.points.end(),
                              [] (const veltra::Point& p, const veltra::Point& q)
                              { return same (p.t, q.t) && same (p.v, q.v); });
    };

    // The four-iterator form of std::equal also compares lengths, so an added or removed cell
    // counts as a difference.
    return std::equal (x.begin(), x.end(), y.begin(), y.end(), sameCell);
}
} // namespace

//==============================================================================
void VeltraView::write (const std::function<void()>& change)
{
    {
        // The flag must be set while the change runs, because patternChanged() and layerChanged()
        // ignore callbacks only then. The setter restores it however the change returns.
        const juce::ScopedValueSetter<bool> own (writing, true);
        change();
    }

    // This comes after the change, so that the press's own result becomes the baseline for later
    // comparisons.
    rememberPress();
}

void VeltraView::rememberPress()
{
    if (dragMode == 0)
        return;

    pressLayer = processor.currentLayer.load();
    pressCells = cells();
    pressSelection = layer().selection;
}

void VeltraView::endPress()
{
    // With the mode at 0, further drag events of the same press pass both mode checks in
    // continuePress() and do nothing.
    dragMode = 0;
    spreading = false;
    repaint();
}

void VeltraView::patternChanged()
{
    if (writing || dragMode == 0)
        return;

    // The layer index is compared as well, since two layers can hold equal cells and selections.
    if (processor.currentLayer.load() != pressLayer || layer().selection != pressSelection
        || ! sameCells (cells(), pressCells))
        endPress();
}

// Unlike patternChanged(), this ends the press without comparing any state.
void VeltraView::layerChanged()
{
    if (! writing && dragMode != 0)
        endPress();
}

//==============================================================================
void VeltraView::editBlock (int cell, const std::function<void (veltra::Cell&)>& edit)
{
    // The merge, edit and split all happen on a copy. The processor's cells change only in the
    // final editCells() call, and only within the block's range.
    auto copy = layer().pattern;

    if (cell < 0 || cell >= (int) copy.cells.size())
        return;

    const auto range = veltra::blockAround (copy, cell);
    auto merged = veltra::mergeBlock (copy, range);
    edit (merged);
    veltra::splitBlock (copy, range, merged);

    processor.editCells (range, [&copy] (int i, veltra::Cell& c) { c = copy.cells[(size_t) i]; });
}

//==============================================================================
void VeltraView::mouseDown (const juce::MouseEvent& e)
{
    write ([&] { beginPress (e); });
}

void VeltraView::mouseDrag (const juce::MouseEvent& e)
{
    write ([&] { continuePress (e); });
}

void VeltraView::beginPress (const juce::MouseEvent& e)
{
    // JUCE expects a component to be showing when it takes keyboard focus.
    if (auto* parent = getParentComponent(); parent != nullptr && parent->isShowing())
        parent->grabKeyboardFocus();

    undoPushed = false;

    const auto position = e.position;
    const auto handles = getHandles();
    const auto hit = nearestHandle (handles, position);
    const auto n = (int) cells().size();

    if (hit < 0)
    {
        if (!inPlot (position) || n == 0)
            return;

        const auto W = plotWidth(), H = plotHeight();
        // The upper limit keeps a press on the right edge inside the last cell. With 16 cells, a
        // press halfway across gives 0.5 and so cell 8.
        const auto fx = juce::jlimit (0.0f, 0.99999f, (position.x - left) / W);
        const auto k = std::min ((int) (fx * (float) n), n - 1);
        const auto v = juce::jlimit (0.0f, 1.0f, ((H + top) - position.y) / H);

        if (e.mods.isShiftDown())
        {
            // The anchor is left where an earlier press put it, so repeated Shift presses pivot
            // around the same cell. Anchor 5 and cell 2 select 2 up to but not including 6.
            processor.setSelection ({ std::min (anchorCell, k), std::max (anchorCell, k) + 1 });
            dragMode = 0;
            return;
        }

        anchorCell = k;
        const auto block = veltra::blockAround (layer().pattern, k);
        const auto selection = layer().selection;
        auto onLine = false;

        // A press can add a point only if the selection is not empty and lies wholly within the
        // pressed block. Otherwise it selects a cell.
        if (!selection.isEmpty() && block.getStart() <= selection.getStart() && selection.getEnd() <= block.getEnd())
        {
            const auto merged = veltra::mergeBlock (layer().pattern, block);

            if (merged.shape == veltra::draw && merged.points.size() >= 2)
            {
                // A point's t runs across the whole block, so it is scaled to the block's pixel
                // span. The distance test can then use pixels in both directions.
                const auto xL = xOf (block.getStart()), xR = xOf (block.getEnd());
                const auto at = [&] (const veltra::Point& p)
                { return juce::Point<double> (xL + p.t * (xR - xL), yOf (p.v)); };

                for (size_t i = 1; i < merged.points.size() && !onLine; ++i)
                    onLine = distanceToSegment (position.toDouble(), at (merged.points[i - 1]), at (merged.points[i]))
                             <= 6.0;
            }
        }

        if (!onLine)
        {
            processor.setSelection ({ k, k + 1 });
            dragMode = 1;
            return;
        }

        processor.pushUndo();
        undoPushed = true;

        auto inserted = -1;
        // The new point stays off the block's two ends, which belong to the first and last points.
        const auto t = juce::jlimit (0.01f, 0.99f, blockT (block, position.x));

        editBlock (k,
                   [&] (veltra::Cell& m)
                   {
                       const auto count = (int) m.points.size();

                       // Returning here leaves inserted at -1, which ends the press below. The
                       // upper limit means a block grows to at most 64 points this way.
                       if (m.shape != veltra::draw || count < 2 || count > 63)
                           return;

                       // Finds the first point at or beyond t, skipping point 0, so the new one
                       // always lands between the first and last. With points at 0, 0.5 and 1, a t
                       // of 0.3 gives index 1.
                       auto j = count - 1;

                       for (int i = 1; i < count; ++i)
                       {
                           if (m.points[(size_t) i].t >= t)
                           {
                               j = i;
                               break;
                           }
                       }

                       m.points.insert (m.points.begin() + j, veltra::Point{ t, v });
                       inserted = j;
                   });

        if (inserted < 0)
        {
            dragMode = 0;
            return;
        }

        // The new point is grabbed at once, and the cells are copied after the insertion so that
        // drag steps keep it. As undoPushed is already set, adding and dragging the point make one
        // undo step.
        dragMode = 2;
        grabbed = { 3, block.getStart(), inserted, position.x, position.y, v };
        dragStartCells = cells();
        return;
    }

    const auto handle = handles[(size_t) hit];

    if (handle.kind == 3 && e.getNumberOfClicks() >= 2)
    {
        // The handles of one block share its first cell, so this counts the block's drawn points.
        const auto count = (int) std::count_if (handles.begin(), handles.end(),
                                                [&] (const Handle& o) { return o.kind == 3 && o.cell == handle.cell; });

        // The first and last points cannot be removed, because they define the block's ends.
        if (handle.point > 0 && handle.point < count - 1)
        {
            processor.pushUndo();
            undoPushed = true;

            editBlock (handle.cell,
                       [&handle] (veltra::Cell& m)
                       {
                           if (m.shape == veltra::draw && handle.point > 0 && handle.point < (int) m.points.size() - 1)
                               m.points.erase (m.points.begin() + handle.point);
                       });
        }

        dragMode = 0;
        return;
    }

    // No undo step is pushed yet, so clicking a handle without dragging it records nothing.
    // continuePress() pushes it on the first drag step.
    dragMode = 2;
    grabbed = handle;
    dragStartCells = cells();

    // startSpread() reads both grabbed and dragStartCells, so they must be set first.
    if (e.mods.isAltDown() && startSpread())
        repaint();
}

void VeltraView::continuePress (const juce::MouseEvent& e)
{
    const auto position = e.position;

    if (dragMode == 1)
    {
        // The minimum of 1 keeps n - 1 from going negative when there are no cells.
        const auto n = std::max ((int) cells().size(), 1);
        const auto fx = juce::jlimit (0.0f, 0.99999f, (position.x - left) / plotWidth());
        const auto k = std::min ((int) (fx * (float) n), n - 1);
        const juce::Range<int> selection{ std::min (anchorCell, k), std::max (anchorCell, k) + 1 };

        // Many mouse moves stay within one cell, and those need no new selection.
        if (selection != layer().selection)
            processor.setSelection (selection);

        return;
    }

    if (dragMode != 2)
        return;

    if (!undoPushed)
    {
        processor.pushUndo();
        undoPushed = true;
    }

    // Alt may be pressed or released in mid-drag. Both kinds of drag start from dragStartCells, so
    // switching discards what the other one did. If no spread can begin, the ordinary handle drag
    // goes on.
    if (e.mods.isAltDown() && (spreading || startSpread()))
    {
        dragSpread (position);
        return;
    }

    if (spreading)
    {
        spreading = false;
        repaint();
    }

    const auto command = e.mods.isCommandDown();
    dragHandle (position, command, command);
}

void VeltraView::mouseUp (const juce::MouseEvent&)
{
    dragMode = 0;
    spreading = false;
    repaint();
}

//==============================================================================
void VeltraView::dragHandle (juce::Point<float> position, bool noJoin, bool noSnap)
{
    const veltra::Pattern start{ dragStartCells };
    const auto N = (int) start.cells.size();

    if (grabbed.cell < 0 || grabbed.cell >= N)
        return;

    const auto H = plotHeight();
    const auto d = juce::jlimit (0.0f, 1.0f, ((H + top) - position.y) / H);
    const auto selection = layer().selection;

    const auto G = veltra::blockAround (start, grabbed.cell);
    const auto MG = veltra::mergeBlock (start, G);
    const auto tb = blockT (G, position.x);
    const auto pointCount = (int) MG.points.size();

    // A hold block counts as both start and end, so it can join or snap to the neighbours on
    // either side.
    const auto isHold = MG.shape == veltra::hold;
    const auto isStart = isHold || grabbed.kind == 1 || (grabbed.kind == 3 && grabbed.point == 0);
    const auto isEnd = isHold || grabbed.kind == 2 || (grabbed.kind == 3 && grabbed.point == pointCount - 1);
    const auto startV = startValue (MG), endV = endValue (MG);

    // The other selected blocks move the same kind of end as the grabbed one. Grabbing a start of
    // 0.8 in a block that ends at 0.3 moves their higher ends; inner points and flat blocks move
    // both ends.
    auto rule = Ends::both;

    if (!isHold && (isStart || isEnd) && startV != endV)
    {
        const auto grabbedValue = isStart ? startV : endV;
        const auto otherValue = isStart ? endV : startV;
        rule = grabbedValue > otherValue ? Ends::higher : Ends::lower;
    }

    float g0 = d;

    if (grabbed.kind == 1)
        g0 = MG.a;
    else if (grabbed.kind == 2)
        g0 = MG.b;
    else if (grabbed.point >= 0 && grabbed.point < pointCount)
        g0 = MG.points[(size_t) grabbed.point].v;

    // Neighbours wrap around the pattern. With 16 cells, a block starting at 0 has the block
    // around cell 15 before it, and one ending at 16 has the block around cell 0 after it.
    const auto before = veltra::blockAround (start, (G.getStart() + N - 1) % N);
    const auto after = veltra::blockAround (start, G.getEnd() % N);

    // Whether a neighbour's touching end already moves with the group.
    const auto movesWithGroup = [&] (juce::Range<int> x, bool touchesAtEnd)
    {
        if (x == G)
            return true;

        if (!overlaps (x, selection))
            return false;

        // Both directions are tried because clamping can hide a move: an end at 1.0 stays there
        // for +0.05 but drops to 0.95 for -0.05.
        for (const auto step : { 0.05f, -0.05f })
        {
            auto m = veltra::mergeBlock (start, x);
            const auto touching = touchesAtEnd ? endValue (m) : startValue (m);
            moveBy (m, movingEnd (m, rule), step);

            if ((touchesAtEnd ? endValue (m) : startValue (m)) != touching)
                return true;
        }

        return false;
    };

    const auto beforeMoves = movesWithGroup (before, true);
    const auto afterMoves = movesWithGroup (after, false);
    const auto beforeEnd = endValue (veltra::mergeBlock (start, before));
    const auto afterStart = startValue (veltra::mergeBlock (start, after));

    // A neighbour that already meets the grabbed end is carried along, which keeps the curve
    // connected. One that moves with the group is left out, as it would otherwise be set twice.
    const auto joinBefore =
        !noJoin && isStart && before != G && !beforeMoves && std::abs (beforeEnd - startV) < 0.0001f;
    const auto joinAfter = !noJoin && isEnd && after != G && !afterMoves && std::abs (afterStart - endV) < 0.0001f;

    auto target = d;

    // A block that fills the pattern has no neighbour but itself to snap to.
    if (!noSnap && G.getLength() < N)
    {
        // The snap reach is measured in pixels. When both sides are in reach, the nearer wins:
        // with the earlier neighbour 5 pixels away, the later one must be within 5 to replace it.
        auto best = 8.0f;

        if (isStart && !joinBefore && !beforeMoves)
        {
            const auto distance = std::abs (yOf (beforeEnd) - yOf (d));

            if (distance <= best)
            {
                target = beforeEnd;
                best = distance;
            }
        }

        if (isEnd && !joinAfter && !afterMoves && std::abs (yOf (afterStart) - yOf (d)) <= best)
            target = afterStart;
    }

    // Taken from the snapped target, so the rest of the group shifts by the same amount as the
    // grabbed handle.
    const auto delta = target - g0;
    auto copy = start;

    for (int c = 0; c < N;)
    {
        const auto x = veltra::blockAround (start, c);
        // Blocks are read from start and written to copy, so no block sees another's changes.
        auto m = veltra::mergeBlock (start, x);

        if (x == G)
        {
            if (grabbed.kind == 1)
            {
                m.a = target;

                if (m.shape == veltra::hold)
                    m.b = target;
            }
            else if (grabbed.kind == 2)
            {
                m.b = target;
            }
            else if (grabbed.kind == 3 && m.shape == veltra::draw && grabbed.point >= 0
                     && grabbed.point < (int) m.points.size())
            {
                const auto i = (size_t) grabbed.point;
                m.points[i].v = juce::jlimit (0.0f, 1.0f, target);

                if (i > 0 && i + 1 < m.points.size())
                {
                    const auto prev = m.points[i - 1].t, next = m.points[i + 1].t;
                    // An inner point also moves sideways but keeps 0.01 from its neighbours, which
                    // preserves the point order. Between 0.2 and 0.5, a pointer at 0.9 puts it at
                    // 0.49.
                    m.points[i].t = tb < prev + 0.01f ? prev + 0.01f : std::min (tb, next - 0.01f);
                }

                m.a = m.points.front().v;
                m.b = m.points.back().v;
            }
        }
        else if (overlaps (x, selection))
        {
            moveBy (m, movingEnd (m, rule), delta);
        }

        if (x != G)
        {
            // In a pattern of two blocks, before and after are the same block, so both of these
            // can apply to it.
            if (x == before && joinBefore)
                setEndValue (m, juce::jlimit (0.0f, 1.0f, target));

            if (x == after && joinAfter)
                setStartValue (m, juce::jlimit (0.0f, 1.0f, target));
        }

        veltra::splitBlock (copy, x, m);
        // Advances by at least one cell, so the loop ends even if a range were empty.
        c = std::max (x.getEnd(), c + 1);
    }

    processor.editCells ({ 0, N }, [&copy] (int i, veltra::Cell& cell) { cell = copy.cells[(size_t) i]; });
}

//==============================================================================
bool VeltraView::startSpread()
{
    spreading = false;

    const auto selection = layer().selection;
    const auto a = selection.getStart(), c = selection.getEnd() - 1;
    const auto N = (int) dragStartCells.size();

    // c is the last selected cell itself, so a selection of one cell gives c equal to a and has
    // nothing to spread across.
    if (c <= a || selection.getEnd() > N || a < 0 || grabbed.cell < 0 || grabbed.cell >= N)
        return false;

    const veltra::Pattern start{ dragStartCells };
    const auto G = veltra::blockAround (start, grabbed.cell);
    const auto MG = veltra::mergeBlock (start, G);

    int d = -1;
    auto fromStart = true;

    // A hold block may reach beyond the selection, so the selection's own edge cell inside the
    // block is used. If it covers both edges, the first one is taken.
    if (MG.shape == veltra::hold)
    {
        if (G.getStart() <= a && a < G.getEnd())
            d = a;
        else if (G.getStart() < selection.getEnd() && selection.getEnd() <= G.getEnd())
            d = c;
        else
            return false;
    }
    else if (grabbed.kind == 1 || (grabbed.kind == 3 && grabbed.point == 0))
    {
        d = G.getStart();
    }
    else if (grabbed.kind == 2 || (grabbed.kind == 3 && grabbed.point == (int) MG.points.size() - 1))
    {
        d = G.getEnd() - 1;
        fromStart = false;
    }
    else
    {
        return false;
    }

    // Only a handle at an edge of the selection can spread, since the opposite edge serves as the
    // fixed end of the line.
    if (d != a && d != c)
        return false;

    auto ends = Ends::both;

    if (MG.shape != veltra::hold)
    {
        // The direction comes from the edge cell alone, not the merged block, because a spread
        // moves cells one by one.
        const auto& cell = dragStartCells[(size_t) d];
        const auto s = startValue (cell), e = endValue (cell);

        if (s != e)
            ends = (fromStart ? s > e : e > s) ? Ends::higher : Ends::lower;
    }

    spreading = true;
    spreadFirst = a;
    spreadLast = c;
    spreadGrabbed = d;
    spreadEnds = ends;
    return true;
}

void VeltraView::dragSpread (juce::Point<float> position)
{
    auto copy = dragStartCells;
    const auto N = (int) copy.size();

    if (spreadFirst < 0 || spreadLast >= N || spreadLast <= spreadFirst)
        return;

    // This includes the fixed cell, which the loop further down skips.
    for (int i = spreadFirst; i <= spreadLast; ++i)
    {
        copy[(size_t) i].from = 0.0f;
        copy[(size_t) i].to = 1.0f;
    }

    const auto H = plotHeight();
    const auto m = juce::jlimit (0.0f, 1.0f, ((H + top) - position.y) / H);
    const auto grabbedFirst = spreadGrabbed == spreadFirst;
    const auto fixed = grabbedFirst ? spreadLast : spreadFirst;
    const auto f = anchorValue (copy[(size_t) fixed], spreadEnds);
    const auto A = grabbedFirst ? m : f;
    const auto Z = grabbedFirst ? f : m;

    for (int i = spreadFirst; i <= spreadLast; ++i)
    {
        if (i == fixed)
            continue;

        auto& cell = copy[(size_t) i];
        // Places the cell on the straight line between the two edge cells. From 0.2 at cell 2 to
        // 1.0 at cell 6, cell 4 gets 0.6. The check at the top keeps the divisor above zero.
        const auto target = A + (Z - A) * (float) (i - spreadFirst) / (float) (spreadLast - spreadFirst);
        // Only the chosen end is brought to the line. When both ends move, the cell shifts as a
        // whole and keeps its shape unless a value is clamped.
        moveBy (cell, movingEnd (cell, spreadEnds), target - anchorValue (cell, spreadEnds));
    }

    processor.editCells ({ 0, N }, [&copy] (int i, veltra::Cell& cell) { cell = copy[(size_t) i]; });
}
