#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvane
{

/** The small note in the editor's bottom-right corner that shows the scale and
    size after a resize: held fully opaque for about a second (30 ticks at 30 Hz),
    then faded out over about a third of a second. It never takes mouse clicks. */
class SizeBadge : public juce::Component, public juce::Timer
{
public:
    /** A hidden, mouse-transparent badge. */
    SizeBadge();
    ~SizeBadge() override;

    /** Sets the text for the given scale and the area's size, places the badge in
        the area's bottom-right corner and brings it to the front. When show is
        true the badge also becomes fully opaque and visible and its hold starts
        again; otherwise its visibility and opacity stay as they were. */
    void update (juce::Rectangle<int> area, float scale, bool show);

    void paint (juce::Graphics&) override;

    /** One 30 Hz tick: counts the hold down, then fades; hides the badge and stops
        once it is transparent. */
    void timerCallback() override;

    /** The text shown, e.g. "100 %  ·  760 × 572". */
    juce::String text;

    /** Current opacity, 0..1. */
    float alpha = 0.0f;

    /** Timer ticks left before the fade-out starts. */
    int holdTicks = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SizeBadge)
};

} // namespace torvane
