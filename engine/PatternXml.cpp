/*
 * Writes a pattern as XML for the saved state and reads it back. Writing stores the cells as they
 * are, while reading repairs what it finds, so that loaded cells meet what evaluation expects:
 * values in 0..1, a section of positive width, and draw points sorted from 0 to 1.
 */
#include "engine/Pattern.h"

#include <algorithm>
#include <cmath>

namespace veltra
{

namespace
{
// These names are part of the saved format. After a rename, existing states would silently load
// with the fallback values.
const juce::Identifier shapeAttribute ("shape"), aAttribute ("a"), bAttribute ("b"), fromAttribute ("from"),
    toAttribute ("to"), tAttribute ("t"), vAttribute ("v");

const juce::String cellTag ("Cell"), pointTag ("Point");

// A saved state is outside input: a number that is missing, or that parses to a
// non-finite value, takes the default; the result is clamped before it is narrowed.
float readUnit (const juce::XmlElement& element, const juce::Identifier& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    const auto value = element.getStringAttribute (name).getDoubleValue();

    if (! std::isfinite (value))
        return fallback;

    // Out-of-range numbers are pulled in rather than refused: "1.7" reads as 1 and "-3" as 0.
    return (float) juce::jlimit (0.0, 1.0, value);
}

// The limit counts matching children only, so unrelated elements do not use it up. Tags match in
// any letter case, unlike shape names.
template <typename Fn>
void forEachChildTagged (const juce::XmlElement& element, const juce::String& tag, int limit, Fn&& fn)
{
    auto taken = 0;

    for (auto* child : element.getChildIterator())
    {
        if (taken >= limit)
            break;

        if (child->getTagName().equalsIgnoreCase (tag))
        {
            fn (*child);
            ++taken;
        }
    }
}

Cell readCell (const juce::XmlElement& element)
{
    Cell cell;
    cell.shape = shapeFromName (element.getStringAttribute (shapeAttribute));
    cell.a = readUnit (element, aAttribute, 0.5f);
    cell.b = readUnit (element, bAttribute, 0.5f);

    if (cell.shape == hold)
        cell.b = cell.a;

    const auto from = readUnit (element, fromAttribute, 0.0f);
    const auto to = readUnit (element, toAttribute, 1.0f);

    // A reversed or empty section, such as 0.8 to 0.2, is dropped as a pair and the cell shows its
    // whole curve.
    if (from < to)
    {
        cell.from = from;
        cell.to = to;
    }

    if (cell.shape != draw)
        return cell;

    // The limit applies in document order, before sorting. readUnit lets no NaN through, which the
    // comparison in the sort depends on.
    forEachChildTagged (element, pointTag, maxPoints, [&] (const juce::XmlElement& point) {
        cell.points.push_back ({ readUnit (point, tAttribute, 0.0f), readUnit (point, vAttribute, 0.0f) });
    });

    // Stable, so that two points at one time (a jump) keep their order through a save.
    std::stable_sort (cell.points.begin(), cell.points.end(),
                      [] (const Point& x, const Point& y) { return x.t < y.t; });

    // Too few points to interpolate between become a straight line from a to b.
    if (cell.points.size() < 2)
        cell.points = { { 0.0f, cell.a }, { 1.0f, cell.b } };

    // Pinning the outer times makes the points span the cell; the sort has to come first, or the
    // wrong points could be moved.
    cell.points.front().t = 0.0f;
    cell.points.back().t = 1.0f;
    return cell;
}
} // namespace

std::unique_ptr<juce::XmlElement> toXml (const Pattern& pattern)
{
    auto element = std::make_unique<juce::XmlElement> ("Pattern");

    for (const auto& cell : pattern.cells)
    {
        auto* child = element->createNewChildElement (cellTag);
        child->setAttribute (shapeAttribute, shapeName (cell.shape));

        // The double overload writes JUCE's serialiseDouble text, which JUCE 7 keeps file-local.
        child->setAttribute (aAttribute, (double) cell.a);
        child->setAttribute (bAttribute, (double) cell.b);

        // Left out for a whole cell, since readCell defaults to 0 and 1. For slices, equal floats
        // produce equal text, so a cell's to still matches its neighbour's from after loading and
        // the block survives.
        if (cell.from != 0.0f || cell.to != 1.0f)
        {
            child->setAttribute (fromAttribute, (double) cell.from);
            child->setAttribute (toAttribute, (double) cell.to);
        }

        for (const auto& p : cell.points)
        {
            auto* point = child->createNewChildElement (pointTag);
            point->setAttribute (tAttribute, (double) p.t);
            point->setAttribute (vAttribute, (double) p.v);
        }
    }

    return element;
}

// The element's own tag is not checked. Without any cells the result is an empty pattern, which
// evaluates to 0.
Pattern fromXml (const juce::XmlElement& element)
{
    Pattern pattern;

    forEachChildTagged (element, cellTag, maxCells,
                        [&] (const juce::XmlElement& child) { pattern.cells.push_back (readCell (child)); });

    return pattern;
}

} // namespace veltra
