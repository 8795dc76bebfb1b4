#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** A row of equal segments separated by 3 px gaps, one of which may be
    highlighted; the grid row (slice counts) and the shape row (icons).

    The row shows what its owner sets: a press on a segment reports its index
    through onSelect, also for the segment already selected, and the owner calls
    setSelected with what it decided. Each segment has its own hover fade.
*/
class SegmentRow : public juce::Component
{
public:
    SegmentRow();
    ~SegmentRow() override;

    /** Replaces the labels (one per segment). Equal labels change nothing and keep
        the hover; otherwise the fades are rebuilt, the hover is cleared and a
        selection at or beyond the new count is cleared. */
    void setLabels (const juce::StringArray& newLabels);

    /** Highlights a segment; an index outside the labels means none (-1).
        Repaints only on a change. */
    void setSelected (int index);

    /** Lights the given segment's fade and dims every other; -1 for none. */
    void setHovered (int index);

    /** The segment at a point in the row's coordinates, or -1 (gaps, outside,
        or a row without segments). */
    int segmentAt (juce::Point<float> position) const;

    /** The rectangle of segment i. */
    juce::Rectangle<float> segmentBounds (int index) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called with the index of a pressed segment. */
    std::function<void (int)> onSelect;

    /** One label per segment; its size is the segment count. */
    juce::StringArray labels;

    /** The highlighted segment, -1 for none. */
    int selected = -1;

    /** The segment under the pointer, -1 for none. */
    int hovered = -1;

    /** The labels' font. */
    juce::Font font;

    /** When set, draws segment i (with the segment's blended colour current) in
        place of its label. */
    std::function<void (juce::Graphics&, int, juce::Rectangle<float>)> iconPainter;

    /** One hover fade per label. */
    std::vector<std::unique_ptr<torvane::HoverFade>> fades;

private:
    float segmentWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentRow)
};
