/*
 * Lays out, hit-tests and paints a row of equal-width segments. Painting and hit testing take
 * their geometry from the same width and gap, so a press lands on the segment that is drawn there.
 * Pointer moves only set fade targets; each fade's onChange then repaints the row.
 */
#include "editor/SegmentRow.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace
{
constexpr float gap = 3.0f;
}

SegmentRow::SegmentRow() : font (torvane::Fonts::regular (12.0f))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SegmentRow::~SegmentRow() = default;

void SegmentRow::setLabels (const juce::StringArray& newLabels)
{
    // labels is a public member, so the count check also rebuilds the fades when an equal list was
    // assigned to it directly.
    if (newLabels == labels && fades.size() == (size_t) labels.size())
        return;

    labels = newLabels;
    fades.clear();

    for (int i = 0; i < labels.size(); ++i)
    {
        auto fade = std::make_unique<torvane::HoverFade> (0.2);
        fade->onChange = [this] { repaint(); };
        fades.push_back (std::move (fade));
    }

    hovered = -1;

    if (selected >= labels.size())
        selected = -1;

    repaint();
}

void SegmentRow::setSelected (int index)
{
    if (!juce::isPositiveAndBelow (index, labels.size()))
        index = -1;

    if (index == selected)
        return;

    selected = index;
    repaint();
}

void SegmentRow::setHovered (int index)
{
    hovered = index;

    for (size_t i = 0; i < fades.size(); ++i)
        fades[i]->setTarget ((int) i == index);
}

float SegmentRow::segmentWidth() const
{
    // Counting at least one segment avoids a division by zero on an empty row. A 209 px row with 4
    // labels gives (209 - 9) / 4 = 50, so the segments start at 0, 53, 106 and 159.
    const auto n = (float) juce::jmax (labels.size(), 1);
    return ((float) getWidth() - gap * (n - 1.0f)) / n;
}

juce::Rectangle<float> SegmentRow::segmentBounds (int index) const
{
    const auto sw = segmentWidth();
    return { (sw + gap) * (float) index, 0.0f, sw, (float) getHeight() };
}

int SegmentRow::segmentAt (juce::Point<float> p) const
{
    if (labels.isEmpty() || p.y < 0.0f || p.y >= (float) getHeight())
        return -1;

    const auto sw = segmentWidth();

    for (int i = 0; i < labels.size(); ++i)
    {
        const auto left = (sw + gap) * (float) i;

        // The right edge is exclusive: with 50 px segments, x = 50 lies in the gap and matches
        // nothing, while x = 53 gives segment 1.
        if (p.x >= left && p.x < left + sw)
            return i;
    }

    return -1;
}

void SegmentRow::mouseMove (const juce::MouseEvent& e)
{
    setHovered (segmentAt (e.position));
}

void SegmentRow::mouseExit (const juce::MouseEvent&)
{
    setHovered (-1);
}

void SegmentRow::mouseDown (const juce::MouseEvent& e)
{
    const auto index = segmentAt (e.position);

    if (index >= 0 && onSelect)
        onSelect (index);
}

void SegmentRow::paint (juce::Graphics& g)
{
    using torvane::Palette;

    const auto accent = torvane::accentFor (*this);

    for (int i = 0; i < labels.size(); ++i)
    {
        const auto r = segmentBounds (i);
        auto resting = Palette::muted();

        if (i == selected)
        {
            g.setColour (Palette::surface());
            g.fillRoundedRectangle (r, 3.0f);
            resting = Palette::strong();
        }

        // A label without a matching fade is drawn in its resting colour instead of reading past
        // the end of fades.
        const auto amount = (size_t) i < fades.size() ? fades[(size_t) i]->amount : 0.0f;
        g.setColour (resting.interpolatedWith (accent, amount));

        if (iconPainter)
        {
            iconPainter (g, i, r);
            continue;
        }

        g.setFont (font);
        g.drawText (labels[i], r, juce::Justification::centred, false);
    }
}
