/*
 * Turns a phase within a layer into a value: the pattern picks the cell and the place inside it,
 * the cell chooses by shape, and curve shapes are evaluated over the section they show. Evaluation
 * only reads the cells and allocates nothing. The remaining functions make random cells, map
 * shapes to their saved names and format a song position.
 */
#include "engine/Pattern.h"

#include <cmath>

namespace veltra
{

namespace
{
constexpr float halfPi = 1.5707964f;
}

const Length lengths[numFixedLengths] = {
    { "1/32 bar", 0.03125 }, { "1/16 bar", 0.0625 }, { "1/8 bar", 0.125 }, { "1/4 bar", 0.25 },
    { "1/2 bar", 0.5 },      { "1 bar", 1.0 },       { "2 bars", 2.0 },    { "3 bars", 3.0 },
    { "4 bars", 4.0 },       { "5 bars", 5.0 },      { "6 bars", 6.0 },    { "7 bars", 7.0 },
    { "8 bars", 8.0 },
};

float curve (int shape, float u) noexcept
{
    switch (shape)
    {
        case sineOut: return std::sin (u * halfPi);
        case sineIn:  return 1.0f - std::cos (u * halfPi);
        case sineS:   return (1.0f - std::cos (2.0f * u * halfPi)) * 0.5f;
        default:      return u;
    }
}

// Rescales the shown section so that it starts at a and ends at b. For sineOut with from 0.5 and
// to 1, d is 0.707 and c is 1: at x = 0, e equals d and gives a; at x = 1, e equals c and gives b.
float Cell::curveValueAt (float x) const noexcept
{
    if (from == 0.0f && to == 1.0f)
        return a + (b - a) * curve (shape, x);

    const auto d = curve (shape, from);
    const auto c = curve (shape, to);
    const auto e = curve (shape, from + (to - from) * x);

    // A section this flat would divide by almost zero; the straight line still joins a and b.
    if (std::abs (c - d) < 1.0e-6f)
        return a + (b - a) * x;

    return a + (e - d) * (b - a) / (c - d);
}

float Cell::valueAt (float x) const noexcept
{
    if (shape >= sineOut && shape <= saw)
        return curveValueAt (x);

    if (shape != draw)
        return a;

    if (points.empty())
        return a;

    if (points.size() == 1)
        return points.front().v;

    // Interpolates up to the first point at or after x, which relies on sorted points. Between (0,
    // 0.2) and (0.5, 0.8), x = 0.25 gives 0.2 + 0.25 * 0.6 / 0.5 = 0.5.
    for (size_t j = 1; j < points.size(); ++j)
    {
        const auto& p = points[j];

        if (p.t >= x)
        {
            const auto& q = points[j - 1];
            const auto dt = p.t - q.t;

            if (dt <= 0.0f)
                return p.v;

            return q.v + (x - q.t) * (p.v - q.v) / dt;
        }
    }

    return points.back().v;
}

float Pattern::valueAt (double phase) const noexcept
{
    if (cells.empty())
        return 0.0f;

    // NaN would pass through jlimit, and converting it to int is undefined.
    if (! std::isfinite (phase))
        phase = 0.0;

    const auto p = juce::jlimit (0.0, 1.0, phase);
    const auto n = (int) cells.size();
    const auto x = p * n;
    // Phase 1 with 4 cells gives x = 4; the cap selects cell 3 at its right edge instead of a cell
    // past the end.
    const auto k = juce::jmin ((int) x, n - 1);
    return cells[(size_t) k].valueAt ((float) (x - k));
}

const char* shapeName (int shape) noexcept
{
    // Indexed by Shape, so the order must follow the enum. The names are stored in saved states: a
    // renamed one would load as hold.
    static const char* const names[] = { "sineOut", "sineIn", "sineS", "saw", "hold", "draw" };
    return shape >= 0 && shape < numShapes ? names[shape] : names[hold];
}

int shapeFromName (const juce::String& name) noexcept
{
    for (int i = 0; i < numShapes; ++i)
        if (name == shapeName (i))
            return i;

    return hold;
}

Cell randomCell (juce::Random& r)
{
    Cell cell;
    cell.shape = r.nextInt (numShapes);
    cell.a = r.nextFloat();
    cell.b = r.nextFloat();

    if (cell.shape == hold)
        cell.a = cell.b = r.nextFloat();
    else if (cell.shape == draw)
        randomizeDraw (cell, r);

    return cell;
}

void randomizeDraw (Cell& cell, juce::Random& r)
{
    auto d1 = r.nextFloat() * 0.7f;
    auto d2 = r.nextFloat() * 0.7f;

    // Ordering the two first keeps the times sorted and at least 0.1 apart: 0.5 and 0.2 become the
    // inner times 0.3 and 0.7.
    if (d2 < d1)
        std::swap (d1, d2);

    cell.shape = draw;
    cell.from = 0.0f;
    cell.to = 1.0f;
    cell.points.clear();

    for (auto t : { 0.0f, d1 + 0.1f, d2 + 0.2f, 1.0f })
        cell.points.push_back ({ t, r.nextFloat() });

    cell.a = cell.points.front().v;
    cell.b = cell.points.back().v;
}

juce::String positionText (double quarterNotes, int numerator, int denominator)
{
    const auto num = numerator > 1 ? numerator : 1;
    const auto den = denominator > 1 ? denominator : 1;
    const auto beat = 4.0 / den;
    const auto bar = beat * num;
    // A host may hand over a non-finite position; converting it to an integer would be undefined.
    if (! std::isfinite (quarterNotes))
        quarterNotes = 0.0;

    // The tiny offset lifts a position that rounding left just below a boundary. In 4/4, 5.5
    // quarter notes is bar index 1, beat index 1 and sub 2, which reads "2.2.3".
    const auto x = juce::jmax (quarterNotes, 0.0) + 1.0e-9;
    const auto barIndex = std::floor (x / bar);
    const auto rest = x - barIndex * bar;
    const auto beatIndex = std::floor (rest / beat);
    const auto sub = std::floor ((rest - beatIndex * beat) * 4.0);

    return juce::String ((juce::int64) barIndex + 1) + "." + juce::String ((juce::int64) beatIndex + 1) + "."
         + juce::String ((juce::int64) sub + 1);
}

} // namespace veltra
