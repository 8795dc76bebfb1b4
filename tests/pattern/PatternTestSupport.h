/*
 * Builds, compares and prints cells for the pattern tests. makeCell stores its arguments
 * unchecked, so tests can also make unknown shapes, while makeDraw takes the end values from the
 * points.
 */
#pragma once

#include "engine/Pattern.h"

#include <ostream>

namespace veltra
{

// gtest finds these through argument-dependent lookup, so failures print whole cells.
inline void PrintTo (const Point& p, std::ostream* os)
{
    *os << "(" << p.t << ", " << p.v << ")";
}

inline void PrintTo (const Cell& c, std::ostream* os)
{
    // Nine significant digits tell any two floats apart, so a failure shows even a one-ulp
    // difference.
    os->precision (9);
    *os << "{shape " << c.shape << ", a " << c.a << ", b " << c.b << ", section " << c.from << ".." << c.to
        << ", points";

    for (const auto& p : c.points)
    {
        *os << " ";
        PrintTo (p, os);
    }

    *os << "}";
}

} // namespace veltra

namespace veltra::test
{

/** Every field equal, floats compared exactly. */
inline bool sameCell (const Cell& x, const Cell& y)
{
    // Comparing the sizes first keeps the index in the loop below valid for both cells.
    if (x.shape != y.shape || x.a != y.a || x.b != y.b || x.from != y.from || x.to != y.to
        || x.points.size() != y.points.size())
        return false;

    for (size_t i = 0; i < x.points.size(); ++i)
        if (x.points[i].t != y.points[i].t || x.points[i].v != y.points[i].v)
            return false;

    return true;
}

inline Cell makeCell (int shape, float a, float b, float from = 0.0f, float to = 1.0f, std::vector<Point> points = {})
{
    Cell c;
    c.shape = shape;
    c.a = a;
    c.b = b;
    c.from = from;
    c.to = to;
    c.points = std::move (points);
    return c;
}

inline Cell makeDraw (std::vector<Point> points)
{
    Cell c;
    c.shape = draw;
    // An empty list has no front or back, so both values become 0.5.
    c.a = points.empty() ? 0.5f : points.front().v;
    c.b = points.empty() ? 0.5f : points.back().v;
    c.points = std::move (points);
    return c;
}

} // namespace veltra::test
