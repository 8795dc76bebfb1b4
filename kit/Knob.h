#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace torvane
{

/** A rotary slider drawn by torvane::LookAndFeel: a track, a value arc and a
    pointer that light up in the accent colour on hover.

    In placeholder mode the knob is drawn dimmed, ignores drags and double-clicks,
    and hands its mouse-down and wheel events to onPlaceholderClick; it may then
    show previewValue instead of its real value. Range, angles and text box are
    the owner's to set.
*/
class Knob : public juce::Slider
{
public:
    /** A rotary (horizontal/vertical drag) slider with a transparent text box
        whose text is Palette::strong(). */
    Knob();
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::String getTextFromValue (double value) override;

    /** Receives the mouse-down and wheel events while the knob is a placeholder. */
    std::function<void (const juce::MouseEvent&)> onPlaceholderClick;

    /** The hover fade; the look-and-feel reads its amount. */
    HoverFade fade{ 0.2 };

    /** Dimmed, and passing clicks and wheel to onPlaceholderClick instead of moving. */
    bool placeholder = false;

    /** Shown and drawn instead of the real value while the knob is a placeholder. */
    std::optional<double> previewValue;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace torvane
