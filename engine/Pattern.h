#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace veltra
{

/** One drawn point of a draw cell; both fields lie in 0..1. */
struct Point
{
    float t = 0.0f; ///< position inside the cell, 0 = the cell's left edge
    float v = 0.0f; ///< value
};

/** Curve shapes by index, as stored in Cell::shape. */
enum Shape : int
{
    sineOut = 0,
    sineIn = 1,
    sineS = 2,
    saw = 3,
    hold = 4,
    draw = 5
};

/** The number of shapes; valid shape indices are 0 .. numShapes - 1. */
constexpr int numShapes = 6;

/** One cell of a pattern.

    A default cell holds 0.5 and shows the whole curve. A cell whose section
    from..to is narrower than 0..1 is one slice of a block: consecutive cells then
    show consecutive sections of one curve, each scaled between its own a and b.
*/
struct Cell
{
    int shape = hold;
    float a = 0.5f;             ///< value at the left edge
    float b = 0.5f;             ///< value at the right edge
    std::vector<Point> points;  ///< drawn points, shape draw only, sorted by t
    float from = 0.0f;          ///< start of the section of the curve shown
    float to = 1.0f;            ///< end of that section

    /** The value of a curve cell (shapes 0..3, any other index counts as saw) at
        x in 0..1, honouring the section. Real-time safe. */
    float curveValueAt (float x) const noexcept;

    /** The value of any cell at x in 0..1. Real-time safe. */
    float valueAt (float x) const noexcept;
};

/** The cells of one layer, left to right, each one equal slice of its length. */
struct Pattern
{
    std::vector<Cell> cells;

    /** The value at a phase of 0..1 of the layer's length; 0 without cells.
        Phases outside 0..1 are clamped, and a non-finite phase counts as 0. */
    float valueAt (double phase) const noexcept;
};

/** The most cells a pattern holds, and the most points a stored draw cell keeps. */
constexpr int maxCells = 64;
constexpr int maxPoints = 64;

/** The shape's curve f(u) over the whole 0..1, for shapes 0..3 (others: saw). */
float curve (int shape, float u) noexcept;

/** The identifier of a shape in the saved state; an unknown index reads "hold". */
const char* shapeName (int shape) noexcept;

/** The shape index of a saved identifier (case-sensitive); anything else is hold. */
int shapeFromName (const juce::String& name) noexcept;

/** A new cell made at random, drawing from r in a fixed order. */
Cell randomCell (juce::Random& r);

/** Turns the cell into a random four-point draw cell. */
void randomizeDraw (Cell& cell, juce::Random& r);

/** A position in quarter notes as bar.beat.sixteenth, counted from 1 ("1.1.1").
    Negative and non-finite positions read as 0; a numerator or denominator below 1 counts as 1. */
juce::String positionText (double quarterNotes, int numerator, int denominator);

/** One fixed pattern length. */
struct Length
{
    const char* label;
    double bars;
};

/** The number of fixed lengths; choice numFixedLengths of a length parameter is "Custom". */
constexpr int numFixedLengths = 13;

/** The 13 fixed pattern lengths, "1/32 bar" to "8 bars". */
extern const Length lengths[numFixedLengths];

//==============================================================================
/** The block (a run of cells that chain into one curve from 0 to 1) holding
    cell k, or just [k, k + 1) when k is in no block. */
juce::Range<int> blockAround (const Pattern& pattern, int k);

/** The one cell that the cells of the range stand for. */
Cell mergeBlock (const Pattern& pattern, juce::Range<int> range);

/** Spreads the source cell over the range as consecutive curve sections. For a
    range of two or more cells the source must not be one of its cells. */
void splitBlock (Pattern& pattern, juce::Range<int> range, const Cell& source);

//==============================================================================
/** The pattern as a "Pattern" element of "Cell" and "Point" children. */
std::unique_ptr<juce::XmlElement> toXml (const Pattern& pattern);

/** Reads a "Pattern" element leniently: unknown shapes become hold, numbers are
    clamped, at most 64 cells and 64 points per cell are taken. */
Pattern fromXml (const juce::XmlElement& element);

} // namespace veltra
