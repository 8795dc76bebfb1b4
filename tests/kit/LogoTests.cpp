#include "KitTestSupport.h"

#include "kit/Logo.h"
#include "kit/Palette.h"

#include <TorvaneAssets.h>

#include <gtest/gtest.h>

namespace
{
using torvane::Logo;
using torvane::Palette;
using torvane::test::mouseAt;
using torvane::test::tick;

const auto resting = juce::Colour (0xFFA9A9B3);

Logo logoOf (const juce::String& svg)
{
    return Logo (resting, svg.toRawUTF8(), svg.getNumBytesAsUTF8());
}

juce::String svgWith (const juce::StringArray& pathData)
{
    juce::String svg (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\" viewBox=\"0 0 300 100\">");

    for (auto& d : pathData)
        svg << "<path d=\"" << d << "\"/>";

    return svg + "</svg>";
}

juce::String rect (float x, float y, float w, float h)
{
    return "M" + juce::String (x) + "," + juce::String (y) + "h" + juce::String (w) + "v" + juce::String (h) + "h"
           + juce::String (-w) + "z";
}

bool isAccent (juce::Colour c)
{
    const auto hi = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    const auto lo = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return c.getAlpha() == 255 && hi == 242 && lo == 90;
}

TEST (Logo, TheCompiledInPictureSplitsIntoVanesAndLetters)
{
    Logo logo (Palette::text());

    // Four vanes (top left, top right, bottom left, bottom right), then the seven
    // letters of the word mark from left to right.
    ASSERT_EQ (logo.letters.size(), 11u);
    EXPECT_FALSE (logo.centre.isEmpty());
    EXPECT_GT (logo.aspectRatio(), 4.0f);

    const auto emblem = logo.outlineBounds.withWidth (logo.outlineBounds.getHeight());
    const auto middle = emblem.getCentre();
    const bool right[] = { false, true, false, true };
    const bool below[] = { false, false, true, true };

    for (size_t q = 0; q < 4; ++q)
    {
        const auto c = logo.letters[q]->path.getBounds().getCentre();
        EXPECT_EQ (c.x > middle.x, right[q]) << "vane " << q;
        EXPECT_EQ (c.y > middle.y, below[q]) << "vane " << q;
    }

    // The ring and hub stay in the centre, which spans the emblem.
    EXPECT_NEAR (logo.centre.getBounds().getWidth(), emblem.getWidth(), 0.05f);
    EXPECT_NEAR (logo.centre.getBounds().getCentreX(), middle.x, 0.05f);

    for (size_t i = 5; i < logo.letters.size(); ++i)
        EXPECT_GT (logo.letters[i]->path.getBounds().getX(), logo.letters[i - 1]->path.getBounds().getRight());

    for (auto& letter : logo.letters)
    {
        const auto grow = 0.02f * logo.outlineBounds.getHeight();
        EXPECT_EQ (letter->hitBounds, letter->path.getBounds().expanded (grow));
        EXPECT_DOUBLE_EQ (letter->fade.duration, 0.3);
        EXPECT_TRUE (letter->hoverColour.isTransparent());
    }
}

TEST (Logo, OtherPicturesMakeOneLetterOrNone)
{
    const auto one = logoOf (svgWith ({ rect (10, 10, 40, 40) + rect (60, 10, 10, 40) }));
    ASSERT_EQ (one.letters.size(), 1u);
    EXPECT_EQ (one.letters[0]->path.getBounds(), juce::Rectangle<float> (10, 10, 60, 40));
    EXPECT_TRUE (one.centre.isEmpty());

    const auto three = logoOf (svgWith ({ rect (0, 0, 10, 10), rect (20, 0, 10, 10), rect (40, 0, 10, 30) }));
    ASSERT_EQ (three.letters.size(), 1u);
    EXPECT_EQ (three.outlineBounds, juce::Rectangle<float> (0, 0, 50, 30));

    // A group nests its outlines; an empty path adds nothing.
    const auto nested = logoOf ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
                                "<g transform=\"translate(10,0)\"><path d=\""
                                + rect (0, 0, 10, 10)
                                + "\"/></g>"
                                  "<path d=\"M5,5\"/></svg>");
    ASSERT_EQ (nested.letters.size(), 1u);
    EXPECT_EQ (nested.outlineBounds, juce::Rectangle<float> (10, 0, 10, 10));

    // A picture without outlines is one letter with nothing in it.
    const auto blank = logoOf ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"/>");
    ASSERT_EQ (blank.letters.size(), 1u);
    EXPECT_TRUE (blank.letters[0]->path.isEmpty());

    for (auto* garbage : { "not a picture", "<html></html>", "" })
    {
        auto empty = logoOf (garbage);
        EXPECT_TRUE (empty.letters.empty()) << garbage;
        EXPECT_EQ (empty.aspectRatio(), 0.0f);

        empty.setBounds (0, 0, 100, 30);
        torvane::test::Canvas canvas (100, 30);
        empty.paint (canvas.g);
        EXPECT_TRUE (canvas.renderer.fills.empty()) << garbage;
        empty.mouseMove (mouseAt (empty, { 50.0f, 15.0f }));
    }
}

TEST (Logo, EmblemQuadrantsAndCentreFollowTheStrictRules)
{
    // Emblem 100 x 100 with its middle at (50, 50): a centre dot, a piece level
    // with the middle on the right (upper), a piece in line with it below (left),
    // and one in the top left. The word mark is wide.
    const auto emblem = rect (0, 0, 4, 4) + rect (96, 96, 4, 4) // corners set the emblem's bounds
                        + rect (48, 48, 4, 4)                   // centre
                        + rect (70, 45, 10, 10)                 // level with the middle: top right
                        + rect (45, 75, 10, 10)                 // in line with it: bottom left
                        + rect (20, 20, 10, 10);                // top left
    const auto word = rect (120, 30, 20, 40) + rect (150, 30, 20, 40);

    for (auto order : { 0, 1 })
    {
        const auto logo = logoOf (order == 0 ? svgWith ({ emblem, word }) : svgWith ({ word, emblem }));

        // Quadrants: 0 holds the top-left corner and piece, 1 the level piece,
        // 2 the in-line piece, 3 the bottom-right corner; then two letters.
        ASSERT_EQ (logo.letters.size(), 6u) << order;
        EXPECT_EQ (logo.centre.getBounds(), juce::Rectangle<float> (48, 48, 4, 4));
        EXPECT_EQ (logo.letters[0]->path.getBounds(), juce::Rectangle<float> (0, 0, 30, 30));
        EXPECT_EQ (logo.letters[1]->path.getBounds(), juce::Rectangle<float> (70, 45, 10, 10));
        EXPECT_EQ (logo.letters[2]->path.getBounds(), juce::Rectangle<float> (45, 75, 10, 10));
        EXPECT_EQ (logo.letters[3]->path.getBounds(), juce::Rectangle<float> (96, 96, 4, 4));
        EXPECT_EQ (logo.letters[4]->path.getBounds().getX(), 120.0f);
        EXPECT_EQ (logo.letters[5]->path.getBounds().getX(), 150.0f);
    }

    // Empty quadrants make no letter.
    const auto sparse = logoOf (svgWith ({ rect (0, 0, 10, 10) + rect (90, 90, 10, 10), word }));
    EXPECT_EQ (sparse.letters.size(), 4u);
}

TEST (Logo, WordMarkPiecesJoinTheirLetterButNotTheirNeighbour)
{
    const auto emblem = rect (0, 0, 40, 40);
    // "o" with its inner contour, an "i" with its dot, and two neighbours that
    // overlap by 3 (less than 0.3 x 12).
    const auto word = juce::String ("M60,10h30v30h-30zM68,18v14h14v-14z") // o, inner contour reversed
                      + rect (100, 20, 6, 20) + rect (100, 10, 6, 6)      // i and its dot
                      + rect (120, 10, 12, 30) + rect (129, 10, 12, 30);  // neighbours
    const auto logo = logoOf (svgWith ({ emblem, word }));

    // The emblem's one square lies on its own middle, so it is all centre; the
    // letters are o, i and the two neighbours.
    EXPECT_FALSE (logo.centre.isEmpty());
    ASSERT_EQ (logo.letters.size(), 4u);
    EXPECT_EQ (logo.letters[0]->path.getBounds(), juce::Rectangle<float> (60, 10, 30, 30));
    EXPECT_EQ (logo.letters[1]->path.getBounds(), juce::Rectangle<float> (100, 10, 6, 30));
    EXPECT_EQ (logo.letters[2]->path.getBounds(), juce::Rectangle<float> (120, 10, 12, 30));
    EXPECT_EQ (logo.letters[3]->path.getBounds(), juce::Rectangle<float> (129, 10, 12, 30));
}

TEST (Logo, HoverPicksTheNearestPartAndKeepsItsColourWhileInside)
{
    // Letters at x 120..132 and 134..146 whose grown bounds (by 2 % of 100) overlap
    // between 132 and 134.
    auto logo = logoOf (svgWith ({ rect (0, 0, 100, 100), rect (120, 0, 12, 100) + rect (134, 0, 12, 100) }));
    logo.setBounds (0, 0, 146, 100); // the picture's own size: identity placement
    ASSERT_EQ (logo.letters.size(), 2u);
    auto& first = *logo.letters[0];
    auto& second = *logo.letters[1];

    logo.mouseMove (mouseAt (logo, { 126.0f, 50.0f }));
    EXPECT_TRUE (first.fade.targetOn);
    EXPECT_FALSE (second.fade.targetOn);
    EXPECT_TRUE (isAccent (first.hoverColour));
    EXPECT_TRUE (first.fade.isTimerRunning());

    // Moving inside keeps the colour.
    const auto picked = first.hoverColour;
    logo.mouseMove (mouseAt (logo, { 128.0f, 20.0f }));
    EXPECT_EQ (first.hoverColour, picked);

    // In the overlap, the nearer centre wins.
    logo.mouseMove (mouseAt (logo, { 133.5f, 50.0f }));
    EXPECT_FALSE (first.fade.targetOn);
    EXPECT_TRUE (second.fade.targetOn);
    logo.mouseMove (mouseAt (logo, { 132.5f, 50.0f }));
    EXPECT_TRUE (first.fade.targetOn);
    EXPECT_FALSE (second.fade.targetOn);

    // Leaving and coming back picks a fresh colour.
    logo.mouseExit (mouseAt (logo, { 200.0f, 50.0f }));
    EXPECT_FALSE (first.fade.targetOn);
    first.hoverColour = juce::Colours::transparentBlack;
    logo.mouseMove (mouseAt (logo, { 126.0f, 50.0f }));
    EXPECT_TRUE (isAccent (first.hoverColour));

    // The emblem (one square) is the centre: never hovered.
    logo.mouseMove (mouseAt (logo, { 50.0f, 50.0f }));
    EXPECT_FALSE (first.fade.targetOn);
    EXPECT_FALSE (second.fade.targetOn);
}

TEST (Logo, PaintFitsThePictureAndBlendsHoveredParts)
{
    auto logo = logoOf (svgWith ({ rect (0, 0, 100, 100), rect (120, 0, 80, 100) }));
    ASSERT_EQ (logo.letters.size(), 1u);
    EXPECT_FLOAT_EQ (logo.aspectRatio(), 2.0f);

    // 400 x 100 centred: scale 1, shifted right by 100.
    logo.setBounds (0, 0, 400, 100);
    logo.letters[0]->hoverColour = juce::Colour (0xFF5AF25A);
    logo.letters[0]->fade.amount = 1.0f;

    {
        torvane::test::Canvas canvas (400, 100);
        logo.paint (canvas.g);
        const auto paths = canvas.renderer.paths();
        ASSERT_EQ (paths.size(), 2u);
        EXPECT_EQ (paths[0].colour, resting);
        EXPECT_EQ (paths[0].bounds, juce::Rectangle<float> (100, 0, 100, 100));
        EXPECT_EQ (paths[1].colour, juce::Colour (0xFF5AF25A));
        EXPECT_EQ (paths[1].bounds, juce::Rectangle<float> (220, 0, 80, 100));
    }

    // Centred-left puts the picture at the left edge; a hit follows it.
    logo.setPlacement (juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid));
    logo.letters[0]->fade.amount = 0.0f;
    logo.mouseMove (mouseAt (logo, { 150.0f, 50.0f }));
    EXPECT_TRUE (logo.letters[0]->fade.targetOn);

    // With no height the fit has no area: the picture paints untransformed.
    logo.setBounds (0, 0, 400, 0);
    torvane::test::Canvas canvas (400, 100);
    logo.paint (canvas.g);
    EXPECT_EQ (canvas.renderer.paths()[1].bounds, juce::Rectangle<float> (120, 0, 80, 100));
}

TEST (Logo, DoubleClickCallsTheOwner)
{
    Logo logo (Palette::text());
    int calls = 0;
    logo.mouseDoubleClick (mouseAt (logo, { 1.0f, 1.0f }, {}, 2));
    logo.onDoubleClick = [&calls] { ++calls; };
    logo.mouseDoubleClick (mouseAt (logo, { 1.0f, 1.0f }, {}, 2));
    EXPECT_EQ (calls, 1);
}

TEST (Logo, SnapshotRestingAndLit)
{
    Logo logo (Palette::text());
    const auto height = 64;
    logo.setBounds (0, 0, juce::roundToInt ((float) height * logo.aspectRatio()), height);

    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (Palette::background()); }
    } backdrop;

    backdrop.setSize (logo.getWidth() + 40, height * 2 + 60);
    logo.setTopLeftPosition (20, 20);
    backdrop.addAndMakeVisible (logo);

    Logo lit (Palette::text());
    lit.setBounds (20, height + 40, logo.getWidth(), height);
    backdrop.addAndMakeVisible (lit);

    for (size_t i = 0; i < lit.letters.size(); i += 2)
    {
        lit.letters[i]->hoverColour = torvane::accentColour ((float) i / (float) lit.letters.size());
        lit.letters[i]->fade.amount = 1.0f;
    }

    const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
    torvane::test::saveArtefact (image, "logo");

    // Below the word mark's baseline and outside the emblem nothing is drawn.
    EXPECT_EQ (image.getPixelAt (backdrop.getWidth() - 25, 20 + height - 2), Palette::background());
}
} // namespace
