/*
 * Paints a text button whose colour follows a hover fade and turns mouse events into two optional
 * callbacks; entering and leaving only set the fade's target, and the fade's onChange asks for the
 * repaint that shows its new amount.
 */
#include "editor/StartButton.h"

#include "editor/WidgetSupport.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

StartButton::StartButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
    // The middle dot is written as its UTF-8 bytes, so the literal goes through CharPointer_UTF8;
    // juce::String's plain char constructor expects ASCII.
    setTooltip (
        juce::String (juce::CharPointer_UTF8 ("Click: start at Live's cursor \xc2\xb7 Double-click: back to 1.1.1")));
}

StartButton::~StartButton() = default;

void StartButton::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void StartButton::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (true);
}

void StartButton::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void StartButton::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside after a press inside does nothing, so the user can drag off to cancel.
    if (widgets::insideBounds (e.getPosition(), getWidth(), getHeight()) && onClick)
        onClick();
}

void StartButton::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void StartButton::paint (juce::Graphics& g)
{
    using torvane::Palette;

    const auto bounds = getLocalBounds().toFloat();

    g.setColour (Palette::surface());
    g.fillRoundedRectangle (bounds, 3.0f);

    g.setColour (Palette::strong().interpolatedWith (torvane::accentFor (*this), fade.amount));
    g.setFont (torvane::Fonts::regular (13.0f));
    g.drawText (text, bounds, juce::Justification::centred, false);
}
