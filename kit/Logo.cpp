/*
 * Loads a vector picture, cuts it into parts that light up one by one, and paints them. The
 * constructor flattens the drawable into outlines, measures their joint bounds, then either splits
 * an emblem and a word mark or keeps the picture whole; addLetter stores the parts. Parts stay in
 * picture coordinates: paint maps them out to the component, and mouseMove maps the pointer back
 * in with the inverse of the same transform, so drawing and hit testing agree. Hover changes only
 * set fade targets, and the fades ask for the repaints.
 */
#include "kit/Logo.h"

#include "kit/Palette.h"

#include <TorvaneAssets.h>

#include <algorithm>
#include <cmath>

namespace torvane
{
namespace
{
bool hasSegments (const juce::Path& path)
{
    juce::Path::Iterator i (path);

    while (i.next())
        if (i.elementType == juce::Path::Iterator::lineTo || i.elementType == juce::Path::Iterator::quadraticTo
            || i.elementType == juce::Path::Iterator::cubicTo)
            return true;

    return false;
}

// Walks the tree depth first, so outlines come out in picture order. The transform passed in is
// that of all enclosing groups.
void collectOutlines (const juce::Drawable& drawable, const juce::AffineTransform& transform,
                      std::vector<juce::Path>& outlines)
{
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
    {
        // The group's own transform applies first, then those of its parents.
        const auto inner = composite->getTransform().followedBy (transform);

        for (auto* child : composite->getChildren())
            if (auto* childDrawable = dynamic_cast<const juce::Drawable*> (child))
                collectOutlines (*childDrawable, inner, outlines);

        return;
    }

    auto outline = drawable.getOutlineAsPath();
    outline.applyTransform (transform);

    if (hasSegments (outline))
        outlines.push_back (std::move (outline));
}

std::vector<juce::Path> splitSubPaths (const juce::Path& path)
{
    std::vector<juce::Path> result;
    const auto nonZero = path.isUsingNonZeroWinding();

    auto startAt = [&] (float x, float y)
    {
        // Each piece inherits the winding rule, so contours regrouped later still cut the same
        // holes.
        result.emplace_back();
        result.back().setUsingNonZeroWinding (nonZero);
        result.back().startNewSubPath (x, y);
    };

    juce::Path::Iterator i (path);

    while (i.next())
    {
        using It = juce::Path::Iterator;

        if (i.elementType == It::startNewSubPath)
        {
            startAt (i.x1, i.y1);
            continue;
        }

        // Covers a path whose first element is not a start. A close carries no coordinates, so its
        // piece begins at 0, 0.
        if (result.empty())
            startAt (i.elementType == It::closePath ? 0.0f : i.x1, i.elementType == It::closePath ? 0.0f : i.y1);

        auto& current = result.back();

        switch (i.elementType)
        {
            case It::lineTo: current.lineTo (i.x1, i.y1); break;
            case It::quadraticTo: current.quadraticTo (i.x1, i.y1, i.x2, i.y2); break;
            case It::cubicTo: current.cubicTo (i.x1, i.y1, i.x2, i.y2, i.x3, i.y3); break;
            case It::closePath: current.closeSubPath(); break;
            // Handled before the switch; listed so that the switch names each element type.
            case It::startNewSubPath: break;
        }
    }

    return result;
}

// Spans 0..10 and 6..20 overlap by 4; spans that do not meet give 0 rather than a negative number.
float horizontalOverlap (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return juce::jmax (0.0f, juce::jmin (a.getRight(), b.getRight()) - juce::jmax (a.getX(), b.getX()));
}
} // namespace

Logo::Logo (juce::Colour restingColour) :
    Logo (restingColour, TorvaneAssets::logo_svg, (size_t) TorvaneAssets::logo_svgSize)
{
}

Logo::Logo (juce::Colour restingColour, const void* pictureData, size_t pictureSize) : colour (restingColour)
{
    std::unique_ptr<juce::Drawable> drawable;

    if (pictureData != nullptr && pictureSize > 0)
        drawable = juce::Drawable::createFromImageData (pictureData, pictureSize);

    if (drawable == nullptr)
        return;

    std::vector<juce::Path> outlines;
    collectOutlines (*drawable, {}, outlines);

    // Must run before any addLetter call, which sizes its hit margin from these bounds.
    for (auto& outline : outlines)
        outlineBounds = outlineBounds.getUnion (outline.getBounds());

    if (outlines.size() == 2)
    {
        splitEmblemAndWordMark (outlines[0], outlines[1]);
        return;
    }

    juce::Path whole;
    // With non-zero winding, outlines of the same direction that overlap stay filled instead of
    // cancelling out.
    whole.setUsingNonZeroWinding (true);

    for (auto& outline : outlines)
        whole.addPath (outline);

    addLetter (whole);
}

Logo::~Logo() = default;

void Logo::addLetter (const juce::Path& path)
{
    // Held by pointer because the fade inside can be neither copied nor moved when the vector
    // grows.
    auto letter = std::make_unique<Letter>();
    letter->path = path;

    const auto grow = 0.02f * outlineBounds.getHeight();
    letter->hitBounds = path.getBounds().expanded (grow, grow);
    letter->fade.onChange = [this] { repaint(); };
    letter->hoverColour = juce::Colours::transparentBlack;
    letters.push_back (std::move (letter));
}

void Logo::splitEmblemAndWordMark (const juce::Path& first, const juce::Path& second)
{
    // Smaller means squarer: 100 x 100 gives 0, while 200 x 100 and 50 x 100 both give about 0.69.
    // The floor on the height avoids a division by zero.
    auto squareness = [] (const juce::Path& p)
    {
        const auto b = p.getBounds();
        return std::abs (std::log (b.getWidth() / juce::jmax (b.getHeight(), 1.0e-6f)));
    };

    const auto firstIsEmblem = squareness (first) < squareness (second);
    const auto& emblem = firstIsEmblem ? first : second;
    const auto& wordMark = firstIsEmblem ? second : first;

    const auto emblemBounds = emblem.getBounds();
    const auto middle = emblemBounds.getCentre();
    juce::Path quadrants[4];

    for (auto& quadrant : quadrants)
        quadrant.setUsingNonZeroWinding (emblem.isUsingNonZeroWinding());

    for (auto& sub : splitSubPaths (emblem))
    {
        const auto m = sub.getBounds().getCentre();

        // For an emblem 100 wide, pieces centred within 6 units of the middle stay static. Only
        // the piece's centre counts, so a large concentric ring is static too.
        if (m.getDistanceFrom (middle) < 0.06f * emblemBounds.getWidth())
        {
            centre.addPath (sub);
            continue;
        }

        // Level with the middle counts as upper, in line with it as left.
        const auto q = (m.y > middle.y ? 2 : 0) + (m.x > middle.x ? 1 : 0);
        // The index runs top left 0, top right 1, bottom left 2, bottom right 3. As y grows
        // downward, a piece below and right of the middle gets 2 + 1 = 3.
        quadrants[q].addPath (sub);
    }

    for (auto& quadrant : quadrants)
        if (hasSegments (quadrant))
            addLetter (quadrant);

    auto pieces = splitSubPaths (wordMark);
    // Grouping below compares a piece with the latest group only, so pieces must arrive from left
    // to right.
    std::stable_sort (pieces.begin(), pieces.end(),
                      [] (const juce::Path& a, const juce::Path& b)
                      { return a.getBounds().getX() < b.getBounds().getX(); });

    std::vector<juce::Path> groups;
    juce::Rectangle<float> groupBounds;

    for (auto& piece : pieces)
    {
        // With a group at 0..20, a hole at 5..15 overlaps by 10, above the limit of 3, and joins.
        // A neighbour at 18..38 overlaps by 2, below its limit of 6, and starts a new group.
        const auto b = piece.getBounds();

        // The inner contour of a letter and the dot of an i overlap their letter
        // far more than neighbouring letters overlap each other.
        if (! groups.empty()
            && horizontalOverlap (b, groupBounds) > 0.3f * juce::jmin (b.getWidth(), groupBounds.getWidth()))
        {
            groups.back().addPath (piece);
            groupBounds = groupBounds.getUnion (b);
            continue;
        }

        groups.emplace_back();
        groups.back().setUsingNonZeroWinding (wordMark.isUsingNonZeroWinding());
        groups.back().addPath (piece);
        groupBounds = b;
    }

    for (auto& group : groups)
        addLetter (group);
}

void Logo::setPlacement (juce::RectanglePlacement newPlacement)
{
    placement = newPlacement;
    repaint();
}

float Logo::aspectRatio() const
{
    if (outlineBounds.getHeight() <= 0.0f)
        return 0.0f;

    return outlineBounds.getWidth() / outlineBounds.getHeight();
}

juce::AffineTransform Logo::pictureToComponent() const
{
    // Without an area to fit into, the picture is painted as it is rather than
    // collapsed into a point.
    if (outlineBounds.isEmpty() || getLocalBounds().isEmpty())
        return {};

    return placement.getTransformToFit (outlineBounds, getLocalBounds().toFloat());
}

void Logo::paint (juce::Graphics& g)
{
    const auto transform = pictureToComponent();

    g.setColour (colour);
    g.fillPath (centre, transform);

    for (auto& letter : letters)
    {
        // At amount 0 this is exactly the resting colour, so the initial transparent hover colour
        // does not show.
        g.setColour (colour.interpolatedWith (letter->hoverColour, letter->fade.amount));
        g.fillPath (letter->path, transform);
    }
}

void Logo::mouseMove (const juce::MouseEvent& e)
{
    // A transform that cannot be inverted comes back unchanged.
    const auto point = e.position.transformedBy (pictureToComponent().inverted());

    // Grown hit bounds can overlap, so the part whose centre is nearest wins and at most one is
    // lit.
    Letter* hovered = nullptr;
    auto nearest = 0.0f;

    for (auto& letter : letters)
    {
        if (! letter->hitBounds.contains (point))
            continue;

        const auto distance = letter->hitBounds.getCentre().getDistanceFrom (point);

        if (hovered == nullptr || distance < nearest)
        {
            hovered = letter.get();
            nearest = distance;
        }
    }

    for (auto& letter : letters)
    {
        const auto isHovered = letter.get() == hovered;

        // Skipping unchanged parts keeps the random colour steady while the pointer moves within
        // one part.
        if (letter->fade.targetOn == isHovered)
            continue;

        if (isHovered)
            letter->hoverColour = accentColour (randomHue());

        letter->fade.setTarget (isHovered);
    }
}

// The hover colours are kept, so each part fades back from the colour it had.
void Logo::mouseExit (const juce::MouseEvent&)
{
    for (auto& letter : letters)
        letter->fade.setTarget (false);
}

void Logo::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

} // namespace torvane
