/*
 * Draws a curved arrow as a stroked path and turns a mouse release inside the enabled component
 * into onClick. Hover drives the fade, whose onChange asks for a repaint, so paint needs only the
 * fade's amount and the enabled flag to choose the colour.
 */
#include "editor/ArrowButton.h"

#include "editor/WidgetSupport.h"
#include "kit/Palette.h"

ArrowButton::ArrowButton (bool redoDirection) : redo (redoDirection)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
}

ArrowButton::~ArrowButton() = default;

juce::Path ArrowButton::iconPath (bool redoDirection, float width, float height)
{
    juce::Path icon;
    icon.startNewSubPath (4.5f, 7.5f);
    icon.lineTo (11.0f, 7.5f);

    // The angle steps in single precision, as the icon was drawn: 63 points up to a = 3.1.
    for (float a = 0.0f; a < juce::MathConstants<float>::pi; a += 0.05f)
        icon.lineTo (11.0f + 3.75f * std::sin (a), 11.25f - 3.75f * std::cos (a));

    // The arc stops at a = 3.1, near (11.16, 15.0), so this point joins it to the bottom stroke at
    // x = 11.
    icon.lineTo (11.0f, 15.0f);
    icon.lineTo (8.0f, 15.0f);

    icon.startNewSubPath (7.5f, 4.0f);
    icon.lineTo (4.0f, 7.5f);
    icon.lineTo (7.5f, 11.0f);

    // The icon sits in an 18 by 18 box, so taking off 9 centres it: a width of 30 shifts it by 6.
    auto toButton = juce::AffineTransform::translation (width / 2.0f - 9.0f, height / 2.0f - 9.0f);

    // The mirror maps x to 18 - x, so the tip at 4 lands at 14; it must run before the centring.
    if (redoDirection)
        toButton = juce::AffineTransform (-1.0f, 0.0f, 18.0f, 0.0f, 1.0f, 0.0f).followedBy (toButton);

    icon.applyTransform (toButton);
    return icon;
}

void ArrowButton::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (isEnabled());
}

void ArrowButton::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void ArrowButton::mouseUp (const juce::MouseEvent& e)
{
    if (contains (e.getPosition()) && isEnabled() && onClick)
        onClick();
}

void ArrowButton::enablementChanged()
{
    widgets::resetFade (fade);
    repaint();
}

void ArrowButton::paint (juce::Graphics& g)
{
    using torvane::Palette;

    if (isEnabled())
        g.setColour (Palette::icon().interpolatedWith (torvane::accentFor (*this), fade.amount));
    else
        g.setColour (Palette::muted().withAlpha ((juce::uint8) 0x73));

    g.strokePath (iconPath (redo, (float) getWidth(), (float) getHeight()),
                  juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
