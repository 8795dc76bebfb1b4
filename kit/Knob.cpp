/*
 * Adds a hover fade to the stock slider, and a placeholder mode that keeps mouse input away from
 * the value. The press, drag, release, double-click and wheel handlers test the mode before the
 * base class sees the event, so the owner can switch it at run time.
 */
#include "kit/Knob.h"

#include "kit/Palette.h"

namespace torvane
{

Knob::Knob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, Palette::strong());
    fade.onChange = [this] { repaint(); };
}

Knob::~Knob() = default;

void Knob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    // A placeholder fades out rather than in.
    fade.setTarget (! placeholder);
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);

    // A drag that leaves the knob keeps it lit until the button is released.
    if (! placeholder && isMouseButtonDown())
        fade.setTarget (true);
    else
        fade.setTarget (false);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (placeholder)
    {
        if (onPlaceholderClick)
            onPlaceholderClick (e);

        return;
    }

    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! placeholder)
        juce::Slider::mouseDrag (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (placeholder)
    {
        fade.setTarget (false);
        return;
    }

    juce::Slider::mouseUp (e);

    // Tested again, since listeners run by the base call may have switched the mode. After a drag
    // that ended outside, isMouseOver() is false and the knob fades out.
    if (placeholder)
        fade.setTarget (false);
    else
        fade.setTarget (isMouseOver());
}

void Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! placeholder)
        juce::Slider::mouseDoubleClick (e);
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (placeholder)
    {
        // The wheel's details are not passed on; the callback sees an ordinary mouse event.
        if (onPlaceholderClick)
            onPlaceholderClick (e);

        return;
    }

    juce::Slider::mouseWheelMove (e, wheel);
}

juce::String Knob::getTextFromValue (double value)
{
    // The preview replaces whatever value was passed in; without one, a placeholder shows the
    // given value.
    if (placeholder && previewValue.has_value())
        return juce::Slider::getTextFromValue (*previewValue);

    return juce::Slider::getTextFromValue (value);
}

} // namespace torvane
