/*
 * Draws the current layer's pattern as a curve over a bar and cell grid, with the selection, the
 * play head, a status text and the edit handles on top. Everything is read from the processor when
 * it is needed, and xOf and yOf turn cells and values into pixels for painting and hit testing
 * alike. getHandles rebuilds the handle list on each call, so painting and the pointer cursor work
 * from the same positions. A 30 Hz timer follows the play head and repaints only when its phase or
 * state has moved.
 */
#include "editor/VeltraView.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

#include <cmath>

namespace
{
// Left and top margins of the plot. The right margin of 6 and the bottom margin of 22 are written
// out in plotWidth, plotHeight, inPlot and paint, so a change to one margin has to be made in each
// of them.
constexpr float left = 54.0f;
constexpr float top = 8.0f;

const juce::Colour gridLine{ 0xff2b2c30 };
const juce::Colour barLine{ 0xff4a4b51 };
const juce::Colour cellLine{ 0xff35363b };

// The smallest power of two from 1 whose multiple of px reaches the minimum;
// stops at 65536 so a degenerate length cannot loop for long.
double powerOfTwoStep (double px, double minimum)
{
    // With px = 5 and a minimum of 34 the step goes 1, 2, 4, 8 and stops there, because 8 * 5 = 40
    // is the first multiple to reach 34.
    double step = 1.0;

    while (step * px < minimum && step < 65536.0)
        step *= 2.0;

    return step;
}
} // namespace

VeltraView::VeltraView (VeltraProcessor& p) : processor (p)
{
    // The destructor unregisters through the same reference, so the processor must outlive this
    // view.
    processor.addListener (this);
    startTimerHz (30);
}

VeltraView::~VeltraView()
{
    processor.removeListener (this);
}

//==============================================================================
VeltraProcessor::Layer& VeltraView::layer() const
{
    // The clamp keeps the index inside the layers array whatever currentLayer holds. The result is
    // a live reference into the processor, not a copy.
    return processor.layers[(size_t) juce::jlimit (0, VeltraProcessor::numLayers - 1, processor.currentLayer.load())];
}

const std::vector<veltra::Cell>& VeltraView::cells() const
{
    return layer().pattern.cells;
}

float VeltraView::plotWidth() const
{
    // 60 is the left margin of 54 plus the right margin of 6.
    return (float) getWidth() - 60.0f;
}

float VeltraView::plotHeight() const
{
    // 30 is the top margin of 8 plus the bottom margin of 22.
    return (float) getHeight() - 30.0f;
}

float VeltraView::xOf (int cell) const
{
    // cell may equal the cell count, which gives the right edge of the plot. With a plot 800 wide
    // and 16 cells, cell 4 lies at 54 + 800 * 4 / 16 = 254. An empty pattern counts as one cell to
    // avoid dividing by zero.
    const auto n = std::max ((int) cells().size(), 1);
    return left + plotWidth() * (float) cell / (float) n;
}

float VeltraView::yOf (float value) const
{
    const auto h = plotHeight();
    // Computes top + h * (1 - value), since y grows downwards. With h = 200, value 1 lands at 8,
    // 0.25 at 158 and 0 at 208.
    return std::fma (-value, h, h + top);
}

bool VeltraView::inPlot (juce::Point<float> position) const
{
    // The right and bottom edges are exclusive, so a handle drawn exactly on one of them is
    // outside the plot by this test.
    return position.x >= left && position.y >= top && position.x < (float) getWidth() - 6.0f
           && position.y < (float) getHeight() - 22.0f;
}

double VeltraView::lengthInQuarterNotes() const
{
    // Quarter notes in one bar: 4/4 gives 4 and 6/8 gives 6 * 4 / 8 = 3. Both parts are held at 1
    // or more, so the division is valid.
    const auto q = std::max (processor.numerator.load(), 1) * 4.0 / std::max (processor.denominator.load(), 1);
    const auto& l = layer();
    // The parameter is a float holding a list index, so it is rounded, not truncated. Indexes
    // below numFixedLengths read the table; higher ones use the layer's own custom bar count.
    const auto choice = std::max (0, (int) std::lround (l.length != nullptr ? l.length->load() : 0.0f));
    const auto layerIndex = (size_t) juce::jlimit (0, VeltraProcessor::numLayers - 1, processor.currentLayer.load());
    const auto bars = choice < veltra::numFixedLengths ? veltra::lengths[choice].bars
                                                       : (double) processor.customBars[layerIndex].load();
    return bars * q;
}

juce::String VeltraView::valueText (float value) const
{
    const auto& l = layer();
    const auto mn = l.min != nullptr ? l.min->load() : 0.0f;
    const auto mx = l.max != nullptr ? l.max->load() : 1.0f;
    // Min and max may be set in either order, so they are sorted and value 0 shows the lower one.
    // With min 0.8 and max 0.2, a value of 0.25 becomes 0.2 + 0.6 * 0.25 = 0.35.
    const auto lo = std::min (mn, mx), hi = std::max (mn, mx);
    return processor.formatTargetValue (processor.currentLayer.load(),
                                        juce::jlimit (0.0f, 1.0f, lo + (hi - lo) * value));
}

float VeltraView::blockT (juce::Range<int> block, float x) const
{
    // The inverse of xOf within one block: 0 at its left edge, 1 at its right. The result is not
    // clamped, so an x outside the block gives a value below 0 or above 1. A block without width
    // gives 0.
    const auto xL = xOf (block.getStart()), xR = xOf (block.getEnd());
    return xR <= xL ? 0.0f : (x - xL) / (xR - xL);
}

//==============================================================================
std::vector<VeltraView::Handle> VeltraView::getHandles() const
{
    std::vector<Handle> handles;
    const auto& pattern = layer().pattern;
    const auto n = (int) pattern.cells.size();
    const auto selection = layer().selection;
    const auto s = std::max (selection.getStart(), 0), e = std::min (selection.getEnd(), n);

    // Walks the selection block by block, since a merged block shares one set of handles. Kind 1
    // carries the start value, kind 2 the end value and kind 3 one drawn point; cell is the
    // block's first cell, and point is -1 except for kind 3. A hold has a single value, so its one
    // handle sits in the middle.
    for (int c = s; c < e;)
    {
        const auto block = veltra::blockAround (pattern, c);
        const auto merged = veltra::mergeBlock (pattern, block);
        const auto xL = xOf (block.getStart()), xR = xOf (block.getEnd());

        if (merged.shape == veltra::hold)
        {
            handles.push_back ({ 1, block.getStart(), -1, (xL + xR) / 2.0f, yOf (merged.a), merged.a });
        }
        else if (merged.shape == veltra::draw)
        {
            for (int i = 0; i < (int) merged.points.size(); ++i)
            {
                const auto& p = merged.points[(size_t) i];
                handles.push_back ({ 3, block.getStart(), i, xL + p.t * (xR - xL), yOf (p.v), p.v });
            }
        }
        else
        {
            handles.push_back ({ 1, block.getStart(), -1, xL, yOf (merged.a), merged.a });
            handles.push_back ({ 2, block.getStart(), -1, xR, yOf (merged.b), merged.b });
        }

        // Advancing by at least one cell guarantees that the loop ends.
        c = std::max (block.getEnd(), c + 1);
    }

    return handles;
}

int VeltraView::nearestHandle (const std::vector<Handle>& handles, juce::Point<float> position) const
{
    int best = -1;
    float bestDistance = 10.0f;

    for (int i = 0; i < (int) handles.size(); ++i)
    {
        const auto& h = handles[(size_t) i];
        const auto distance = std::hypot (position.x - h.x, position.y - h.y);

        // A handle counts up to and including 10 px away. Equal distances go to the later handle:
        // where two blocks meet at the same value, the right block's start wins over the left
        // block's end.
        if (distance <= bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

juce::Point<float> VeltraView::spreadPoint (const veltra::Cell& cell, int index) const
{
    // A drawn cell takes its end values from its first and last points; one without points falls
    // back to a and b.
    const auto drawn = cell.shape == veltra::draw && !cell.points.empty();
    const auto startV = drawn ? cell.points.front().v : cell.a;
    const auto endV = drawn ? cell.points.back().v : cell.b;

    // When one end is wanted, the point sits on the edge holding that value: a = 0.2 and b = 0.9
    // with Ends::higher gives the right edge at 0.9. Holds, equal ends and Ends::both use the
    // middle of the cell at the start value.
    if (spreadEnds != Ends::both && cell.shape != veltra::hold && startV != endV)
    {
        const auto startIsHigher = startV > endV;
        const auto useStart = spreadEnds == Ends::higher ? startIsHigher : !startIsHigher;

        if (useStart)
            return { xOf (index), yOf (startV) };

        return { xOf (index + 1), yOf (endV) };
    }

    return { (xOf (index) + xOf (index + 1)) / 2.0f, yOf (startV) };
}

//==============================================================================
void VeltraView::paint (juce::Graphics& g)
{
    const auto& l = layer();
    const auto& cs = l.pattern.cells;
    const auto n = (int) cs.size();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto W = plotWidth(), H = plotHeight();
    const auto right = w - 6.0f, bottom = h - 22.0f;
    const auto accent = torvane::accentFor (*this);
    const auto num = std::max (processor.numerator.load(), 1);
    const auto den = std::max (processor.denominator.load(), 1);

    // Selection band
    {
        const auto x0 = xOf (l.selection.getStart()), x1 = xOf (l.selection.getEnd());
        g.setColour (torvane::Palette::surface());
        g.fillRect (juce::Rectangle<float> (x0, top, x1 - x0, H));
    }

    g.setFont (torvane::Fonts::regular (9.5f));

    for (const auto v : { 0.0f, 0.5f, 1.0f })
    {
        g.setColour (gridLine);

        if (left < right)
            g.drawHorizontalLine (juce::roundToInt (yOf (v)), left, right);

        g.setColour (torvane::Palette::muted());
        g.drawText (valueText (v), juce::Rectangle<float> (0.0f, yOf (v) - 7.0f, 48.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }

    const auto m = lengthInQuarterNotes();
    const auto q = num * 4.0 / den;
    const auto nn = std::max (n, 1);

    for (int j = 0; j <= n; ++j)
    {
        // The line's position in bars; a whole number makes it a bar line. With 16 quarter notes,
        // 16 cells and 4/4, j = 4 gives 16 * 0.25 / 4 = 1, while j = 1 gives 0.25. The tolerance
        // absorbs rounding error from divisions such as thirds.
        const auto p = m * ((double) j / nn) / q;
        g.setColour (std::abs (p - std::round (p)) < 1e-9 ? barLine : cellLine);

        if (top < bottom)
            g.drawVerticalLine (juce::roundToInt (W * (float) j / (float) nn + left), top, bottom);
    }

    if (m > 0.0 && W > 0.0f)
    {
        // Width of one bar in pixels. Bar lines are thinned to at least 6 px apart and bar labels
        // to at least 34: 128 bars over 700 px give about 5.47, so lines come every 2 bars and
        // labels every 8.
        const auto px = q * W / m;
        const auto b = powerOfTwoStep (px, 6.0);

        g.setColour (barLine);

        // Draws bar lines on their own because a bar need not start on a cell boundary. The plot's
        // right edge is left out.
        if (top < bottom)
            for (int k = 1; q * k * b < m - 1e-9; ++k)
                g.drawVerticalLine (juce::roundToInt (W * (q * k * b / m) + left), top, bottom);

        const auto a = powerOfTwoStep (px, 34.0);
        const auto beats = m / (4.0 / den);

        g.setColour (torvane::Palette::muted());

        if (beats - 1e-9 > 0.0)
        {
            // Up to 8 beats, each beat is labelled as bar.beat; beyond that only bars are, a * num
            // beats apart. In 4/4, beat index 5 is bar 5 / 4 = 1 with 1 beat left over, shown as
            // 2.2.
            const auto byBeats = beats <= 8.000000001;
            const auto labelStep = byBeats ? 1.0 : a * num;

            for (double s = 0.0; s < beats - 1e-9; s += labelStep)
            {
                const auto k = (int) std::round (s);
                const auto bar = k / num;
                auto text = juce::String (bar + 1);

                if (byBeats)
                    text << "." << juce::String (k - bar * num + 1);

                g.drawText (
                    text, juce::Rectangle<float> ((float) (W * (s / beats) + left + 3.0), bottom + 4.0f, 40.0f, 14.0f),
                    juce::Justification::centredLeft, false);
            }
        }
    }

    // The curve, one path through all cells so jumps between cells show as strokes
    juce::Path curve;
    auto started = false;

    const auto add = [&] (float x, float y)
    {
        if (started)
        {
            curve.lineTo (x, y);
        }
        else
        {
            curve.startNewSubPath (x, y);
            started = true;
        }
    };

    for (int i = 0; i < n; ++i)
    {
        const auto& c = cs[(size_t) i];
        const auto x0 = xOf (i);
        const auto cw = xOf (i + 1) - x0;

        if (c.shape == veltra::draw)
        {
            for (const auto& p : c.points)
                add (x0 + p.t * cw, yOf (p.v));
        }
        else
        {
            // Saw and hold are drawn as one straight stroke. Other shapes are sampled about every
            // 3 px with at least 4 steps, so a 50 px cell takes 17.
            const auto steps =
                (c.shape == veltra::saw || c.shape == veltra::hold) ? 1 : std::max (4, (int) std::ceil (cw / 3.0f));

            for (int k = 0; k <= steps; ++k)
            {
                const auto u = (float) k / (float) steps;
                add (x0 + u * cw, yOf (c.valueAt (u)));
            }
        }
    }

    if (started)
    {
        // The fill works on a copy closed along the bottom, so the stroke below follows only the
        // curve and not the baseline.
        auto area = curve;
        area.lineTo (right, bottom);
        area.lineTo (left, bottom);
        area.closeSubPath();
        g.setColour (accent.withAlpha ((juce::uint8) 0x1f));
        g.fillPath (area);

        g.setColour (accent);
        g.strokePath (curve, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Play head
    const auto layerIndex = (size_t) juce::jlimit (0, VeltraProcessor::numLayers - 1, processor.currentLayer.load());
    const auto state = processor.displayState[layerIndex].load();
    auto phase = processor.displayPhase[layerIndex].load();
    // The finite test has to come first, because clamping would let a NaN through to the drawing
    // coordinates.
    phase = std::isfinite (phase) ? juce::jlimit (0.0f, 1.0f, phase) : 0.0f;
    const auto value = n == 0 ? 0.0f : l.pattern.valueAt ((double) phase);
    const auto headX = left + W * phase;

    g.setColour (torvane::Palette::strong().withAlpha ((juce::uint8) (state == 1 ? 0x80 : 0x33)));
    g.drawLine (headX, top, headX, bottom, 0.9f);
    g.setColour (accent);
    g.fillEllipse (headX - 3.6f, yOf (value) - 3.6f, 7.2f, 7.2f);

    auto status = valueText (value);

    if (state == 2)
        status << "  (one shot done)";
    else if (state == 0)
        status << "  (waiting for " << veltra::positionText (l.start.load(), num, den) << ")";

    g.setFont (torvane::Fonts::regular (12.0f));
    g.drawText (status, juce::Rectangle<float> (right - 326.0f, 11.0f, 320.0f, 16.0f),
                juce::Justification::centredRight, false);

    if (spreading && spreadLast < n && spreadFirst >= 0 && spreadFirst < n)
    {
        juce::Path line;
        line.startNewSubPath (spreadPoint (cs[(size_t) spreadFirst], spreadFirst));
        line.lineTo (spreadPoint (cs[(size_t) spreadLast], spreadLast));

        const float dashes[] = { 5.0f, 4.0f };
        juce::Path dashed;
        // createDashedStroke returns the outline of the dashes, 5 px on and 4 px off, which is why
        // the result is filled and not stroked.
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (torvane::Palette::strong().withAlpha ((juce::uint8) 0xb2));
        g.fillPath (dashed);
    }

    // A drag keeps the handles visible even while hovered is false.
    if (hovered || dragMode != 0)
    {
        const auto handles = getHandles();

        for (const auto& handle : handles)
        {
            auto inner = false;

            if (handle.kind == 3)
            {
                const auto count =
                    std::count_if (handles.begin(), handles.end(),
                                   [&] (const Handle& o) { return o.kind == 3 && o.cell == handle.cell; });
                // The inner points of a drawn block are smaller than its ends: with 4 points, 1
                // and 2 get 6.8 px and 0 and 3 get 8.4 px.
                inner = handle.point > 0 && handle.point < (int) count - 1;
            }

            const auto d = inner ? 6.8f : 8.4f;
            g.setColour (torvane::Palette::strong());
            g.fillEllipse (handle.x - d / 2.0f, handle.y - d / 2.0f, d, d);

            // The grabbed handle is matched by cell, kind and point, since the list is new on each
            // paint and holds no lasting identity.
            if (dragMode == 2 && handle.cell == grabbed.cell && handle.kind == grabbed.kind
                && handle.point == grabbed.point)
            {
                g.setFont (torvane::Fonts::regular (11.0f));
                // The value label goes above the handle, or below it near the top edge. Within 40
                // px of the plot's left or right side it is aligned to the handle so that it
                // extends inwards.
                const auto labelTop = handle.y > 32.0f ? handle.y - 24.0f : handle.y + 10.0f;
                auto labelLeft = handle.x - 60.0f;
                auto justification = juce::Justification::centred;

                if (handle.x > right - 40.0f)
                {
                    labelLeft = handle.x + 4.0f - 120.0f;
                    justification = juce::Justification::centredRight;
                }
                else if (handle.x < 94.0f)
                {
                    labelLeft = handle.x - 4.0f;
                    justification = juce::Justification::centredLeft;
                }

                g.drawText (valueText (handle.value), juce::Rectangle<float> (labelLeft, labelTop, 120.0f, 14.0f),
                            justification, false);
            }
        }
    }
}

void VeltraView::timerCallback()
{
    const auto layerIndex = (size_t) juce::jlimit (0, VeltraProcessor::numLayers - 1, processor.currentLayer.load());
    const auto phase = processor.displayPhase[layerIndex].load();
    const auto state = processor.displayState[layerIndex].load();

    // Skipping unchanged values keeps a stopped play head from repainting the view 30 times a
    // second.
    if (phase == lastPhase && state == lastState)
        return;

    lastPhase = phase;
    lastState = state;
    repaint();
}

//==============================================================================
void VeltraView::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void VeltraView::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void VeltraView::mouseMove (const juce::MouseEvent& e)
{
    const auto position = e.position;

    // Handles are tested before the plot because they lie over it, and those at value 0 or on the
    // right edge fall outside inPlot.
    if (nearestHandle (getHandles(), position) >= 0)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (inPlot (position))
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor (juce::MouseCursor());
}
