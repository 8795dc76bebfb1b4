/*
 * Checks how veltra::toXml and veltra::fromXml turn a Pattern into XML and back. The first test
 * pins the exact text of the writer; the second sends awkward and random patterns through text and
 * expects each cell back unchanged. The other two give the reader hand-made input: odd or broken
 * attributes must turn into usable cells, and long lists must be cut. The random patterns come
 * from fixed seeds, so a failing run can be repeated.
 */
#include "tests/pattern/PatternTestSupport.h"

#include <gtest/gtest.h>

using veltra::test::makeCell;
using veltra::test::makeDraw;
using veltra::test::sameCell;

namespace
{
// Gives the element as one line without the XML header, so that a test can compare the whole
// output with one literal. Attribute order, number format and omitted attributes all count in that
// comparison.
juce::String singleLine (const juce::XmlElement& e)
{
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Through text and back, as a saved state travels.
veltra::Pattern throughText (const veltra::Pattern& pattern)
{
    const auto text = veltra::toXml (pattern)->toString();
    const auto parsed = juce::parseXML (text);
    // EXPECT is used because ASSERT needs a function that returns void. Text that does not parse
    // gives an empty pattern, which then fails the caller's size check as well.
    EXPECT_NE (parsed, nullptr);
    return parsed != nullptr ? veltra::fromXml (*parsed) : veltra::Pattern {};
}

veltra::Pattern read (const juce::String& text)
{
    const auto parsed = juce::parseXML (text);
    EXPECT_NE (parsed, nullptr) << text;
    return parsed != nullptr ? veltra::fromXml (*parsed) : veltra::Pattern {};
}

void expectSamePattern (const veltra::Pattern& actual, const std::vector<veltra::Cell>& expected,
                        const juce::String& what)
{
    // A size mismatch leaves this helper before the loop can index past the shorter list. It does
    // not end the calling test, so the next case or seed still runs.
    ASSERT_EQ (actual.cells.size(), expected.size()) << what;

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (sameCell (actual.cells[i], expected[i]))
            << what << ", cell " << i << "\n  actual   " << testing::PrintToString (actual.cells[i])
            << "\n  expected " << testing::PrintToString (expected[i]);
}
} // namespace

TEST (PatternXml, WritesCellsSectionsAndPoints)
{
    using namespace veltra;
    Pattern pattern;
    // The saw covers 0..1, so from and to are left out, while the half section of the hold cell is
    // written. The draw cell writes a and b as 0.0 and 1.0, the values of its end points. The
    // unknown shape 9 is written as hold. The point of the sineIn cell is written although the
    // reader drops points of shapes other than draw.
    pattern.cells = { makeCell (saw, 0.25f, 1.0f),
                      makeCell (hold, 0.5f, 0.5f, 0.0f, 0.5f),
                      makeDraw ({ { 0.0f, 0.0f }, { 0.5f, 0.75f }, { 1.0f, 1.0f } }),
                      makeCell (9, 0.5f, 0.5f),
                      makeCell (sineIn, 0.5f, 0.5f, 0.0f, 1.0f, { { 0.5f, 0.5f } }) };

    const auto xml = toXml (pattern);
    EXPECT_EQ (singleLine (*xml),
               "<Pattern>"
               "<Cell shape=\"saw\" a=\"0.25\" b=\"1.0\"/>"
               "<Cell shape=\"hold\" a=\"0.5\" b=\"0.5\" from=\"0.0\" to=\"0.5\"/>"
               "<Cell shape=\"draw\" a=\"0.0\" b=\"1.0\">"
               "<Point t=\"0.0\" v=\"0.0\"/><Point t=\"0.5\" v=\"0.75\"/><Point t=\"1.0\" v=\"1.0\"/>"
               "</Cell>"
               "<Cell shape=\"hold\" a=\"0.5\" b=\"0.5\"/>"
               "<Cell shape=\"sineIn\" a=\"0.5\" b=\"0.5\"><Point t=\"0.5\" v=\"0.5\"/></Cell>"
               "</Pattern>");

    EXPECT_EQ (singleLine (*toXml (Pattern {})), "<Pattern/>");
}

TEST (PatternXml, RoundTripKeepsEveryFloatExactly)
{
    using namespace veltra;

    // Hand-picked values that stress the number text: tiny, exponent form, and just below 1.
    Pattern awkward;
    awkward.cells = { makeCell (saw, 1.0e-7f, 0.99999994f),
                      makeCell (sineOut, 3.0e-12f, 0.1f, 1.0f / 3, 2.0f / 3),
                      makeCell (sineS, 0.0f, 1.0f, 0.0f, 1.0e-6f),
                      makeDraw ({ { 0.0f, 0.333333343f }, { 0.01f, 1.0e-5f }, { 0.01f, 0.7f }, { 1.0f, 1.0f } }) };
    // The draw cell holds two points at t 0.01. They form a jump, so equal times must neither be
    // merged nor swapped on the way.
    expectSamePattern (throughText (awkward), awkward.cells, "awkward values");

    for (juce::int64 seed = 1; seed <= 200; ++seed)
    {
        juce::Random r (seed);
        Pattern pattern;
        const auto size = 1 + r.nextInt (maxCells);

        for (int i = 0; i < size; ++i)
            pattern.cells.push_back (randomCell (r));

        // Blocks bring sections i/n and draw points clamped to the cell margins.
        const auto n = 1 + r.nextInt (size);
        // The block always fits: with size 8 and n 3, start is 0 to 5 and the block ends at 8 at
        // the latest.
        const auto start = r.nextInt (size - n + 1);
        splitBlock (pattern, { start, start + n }, randomCell (r));

        expectSamePattern (throughText (pattern), pattern.cells, "seed " + juce::String (seed));
    }
}

TEST (PatternXml, ReaderIsLenient)
{
    using namespace veltra;

    struct Case
    {
        const char* what;
        const char* cellsXml;
        std::vector<Cell> expected;
    };

    // Where an attribute is missing or not finite, a and b read as 0.5 and a section end takes its
    // default of 0 or 1. Finite values are clamped to 0..1, and this has to happen before
    // narrowing to float, where 1e300 would become infinity. A bad section is replaced as a whole,
    // not swapped: 0.6 to 0.4 becomes 0..1.
    const Case cases[] = {
        { "a bare cell is the default cell", "<Cell/>", { Cell {} } },
        { "shape names are case-sensitive", "<Cell shape='Draw' a='0.3' b='0.8'/>", { makeCell (hold, 0.3f, 0.3f) } },
        { "an unknown shape holds", "<Cell shape='square' a='0.2' b='0.6'/>", { makeCell (hold, 0.2f, 0.2f) } },
        { "every known name", "<Cell shape='sineOut'/><Cell shape='sineIn'/><Cell shape='sineS'/><Cell shape='saw'/>",
          { makeCell (sineOut, 0.5f, 0.5f), makeCell (sineIn, 0.5f, 0.5f), makeCell (sineS, 0.5f, 0.5f),
            makeCell (saw, 0.5f, 0.5f) } },
        { "values are clamped", "<Cell shape='saw' a='2' b='-1'/>", { makeCell (saw, 1.0f, 0.0f) } },
        { "huge values are clamped, not narrowed to infinity", "<Cell shape='saw' a='1e300' b='-1e300'/>",
          { makeCell (saw, 1.0f, 0.0f) } },
        { "non-finite numbers count as missing",
          "<Cell shape='saw' a='nan' b='inf'/><Cell shape='saw' a='-inf' b='1e999'/>",
          { makeCell (saw, 0.5f, 0.5f), makeCell (saw, 0.5f, 0.5f) } },
        { "a hold cell takes b from a", "<Cell shape='hold' a='0.25' b='0.9'/>", { makeCell (hold, 0.25f, 0.25f) } },
        { "attribute names are exact", "<Cell Shape='saw' A='0.9' b='0.1'/>", { makeCell (hold, 0.5f, 0.5f) } },
        { "element tags ignore case", "<CELL shape='saw' a='0.1' b='0.2'/><cell/>",
          { makeCell (saw, 0.1f, 0.2f), Cell {} } },
        { "other children are skipped", "text<Other shape='saw'/><Cell shape='saw'/>",
          { makeCell (saw, 0.5f, 0.5f) } },
        { "a reversed section keeps 0..1", "<Cell shape='saw' from='0.6' to='0.4'/>", { makeCell (saw, 0.5f, 0.5f) } },
        { "an empty section keeps 0..1", "<Cell shape='saw' from='0.5' to='0.5'/>", { makeCell (saw, 0.5f, 0.5f) } },
        { "section ends are clamped", "<Cell shape='saw' from='-1' to='0.5'/><Cell shape='saw' from='0.25' to='7'/>",
          { makeCell (saw, 0.5f, 0.5f, 0.0f, 0.5f), makeCell (saw, 0.5f, 0.5f, 0.25f, 1.0f) } },
        { "a missing section end takes its default",
          "<Cell shape='sineIn' from='0.3'/><Cell shape='sineIn' to='nan' from='0.3'/>",
          { makeCell (sineIn, 0.5f, 0.5f, 0.3f, 1.0f), makeCell (sineIn, 0.5f, 0.5f, 0.3f, 1.0f) } },
        { "points of other shapes are dropped", "<Cell shape='saw'><Point t='0.5' v='0.5'/></Cell>",
          { makeCell (saw, 0.5f, 0.5f) } },
        { "a draw cell without points runs from a to b", "<Cell shape='draw' a='0.2' b='0.7'/>",
          { makeCell (draw, 0.2f, 0.7f, 0.0f, 1.0f, { { 0.0f, 0.2f }, { 1.0f, 0.7f } }) } },
        { "a draw cell with one point runs from a to b",
          "<Cell shape='draw' a='0.2' b='0.7'><Point t='0.5' v='0.9'/></Cell>",
          { makeCell (draw, 0.2f, 0.7f, 0.0f, 1.0f, { { 0.0f, 0.2f }, { 1.0f, 0.7f } }) } },
        { "the end points move to 0 and 1, a and b stay as read",
          "<Cell shape='draw' a='0.1' b='0.2'>"
          "<Point t='0.2' v='0.3'/><Point t='0.5' v='0.4'/><Point t='0.9' v='0.5'/></Cell>",
          { makeCell (draw, 0.1f, 0.2f, 0.0f, 1.0f, { { 0.0f, 0.3f }, { 0.5f, 0.4f }, { 1.0f, 0.5f } }) } },
        { "points are sorted, a jump keeps its order",
          "<Cell shape='draw'>"
          "<Point t='1' v='0.1'/><Point t='0.5' v='0.9'/><Point t='0.5' v='0.2'/><Point t='0' v='0.3'/></Cell>",
          { makeCell (draw, 0.5f, 0.5f, 0.0f, 1.0f,
                      { { 0.0f, 0.3f }, { 0.5f, 0.9f }, { 0.5f, 0.2f }, { 1.0f, 0.1f } }) } },
        { "point numbers default to 0 and are clamped",
          "<Cell shape='draw'><point v='3'/><POINT t='0.5'/><Point t='nan' v='-2'/><Point t='2' v='0.5'/></Cell>",
          { makeCell (draw, 0.5f, 0.5f, 0.0f, 1.0f,
                      { { 0.0f, 1.0f }, { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } }) } },
        { "a draw cell keeps its section", "<Cell shape='draw' from='0.5' to='1'/>",
          { makeCell (draw, 0.5f, 0.5f, 0.5f, 1.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } }) } },
    };

    // The root tag Pattern2 differs from the one the writer uses, so these cases also need a
    // reader that does not insist on the root's name.
    for (const auto& c : cases)
        expectSamePattern (read (juce::String ("<Pattern2>") + c.cellsXml + "</Pattern2>"), c.expected, c.what);

    EXPECT_TRUE (read ("<Pattern/>").cells.empty());
}

TEST (PatternXml, ReaderStopsAtSixtyFourCellsAndPoints)
{
    juce::XmlElement many ("Pattern");

    // The value of a carries the index: the 64th cell has i 63 and so a 0.63, which shows that the
    // first 64 are kept and the other 16 dropped.
    for (int i = 0; i < 80; ++i)
        many.createNewChildElement ("Cell")->setAttribute ("a", i / 100.0);

    const auto cells = veltra::fromXml (many).cells;
    ASSERT_EQ (cells.size(), 64u);
    EXPECT_FLOAT_EQ (cells.front().a, 0.0f);
    EXPECT_FLOAT_EQ (cells.back().a, 0.63f);

    // Points falling in time, so that keeping the first 64 in document order differs from keeping the earliest.
    juce::XmlElement pattern ("Pattern");
    auto* drawn = pattern.createNewChildElement ("Cell");
    // Without the draw shape the reader would drop the points.
    drawn->setAttribute ("shape", "draw");

    for (int i = 0; i < 70; ++i)
    {
        auto* p = drawn->createNewChildElement ("Point");
        p->setAttribute ("t", (70 - i) / 70.0);
        p->setAttribute ("v", i / 100.0);
    }

    // The points kept are i 0 to 63, with t from 70/70 down to 7/70. Sorted, i 63 comes first with
    // v 0.63, and its t of 0.1 is moved to 0; i 62 follows at 8/70, and i 0 ends the list at t 1.
    // Keeping the earliest instead would put i 69 first, with v 0.69.
    const auto points = veltra::fromXml (pattern).cells.at (0).points;
    ASSERT_EQ (points.size(), 64u);
    EXPECT_EQ (points.front().t, 0.0f);
    EXPECT_FLOAT_EQ (points.front().v, 0.63f);
    EXPECT_FLOAT_EQ (points[1].t, 8.0f / 70);
    EXPECT_EQ (points.back().t, 1.0f);
    EXPECT_FLOAT_EQ (points.back().v, 0.0f);
}
