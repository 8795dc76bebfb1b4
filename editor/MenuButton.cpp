/*
 * Paints a rounded field with centred text and reports a release inside it through onClick. Being
 * disabled or locked blocks both the click and the hover and mutes the text, while dim only mutes
 * it. The setters return early when nothing changes, so repeated calls with the same state cost no
 * repaint.
 */
#include "editor/MenuButton.h"

#include "editor/WidgetSupport.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

MenuButton::MenuButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
}

MenuButton::~MenuButton() = default;

void MenuButton::setText (const juce::String& newText, bool shouldBeDim)
{
    if (newText == text && shouldBeDim == dim)
        return;

    text = newText;
    dim = shouldBeDim;
    repaint();
}

void MenuButton::setLocked (bool shouldBeLocked)
{
    if (shouldBeLocked == locked)
        return;

    locked = shouldBeLocked;
    // The lock can arrive while the pointer is over the button, where the hover would otherwise
    // last until mouseExit.
    widgets::resetFade (fade);
    setMouseCursor (locked ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    repaint();
}

void MenuButton::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (isEnabled() && !locked);
}

void MenuButton::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void MenuButton::mouseUp (const juce::MouseEvent& e)
{
    if (contains (e.getPosition()) && isEnabled() && !locked && onClick)
        onClick();
}

void MenuButton::paint (juce::Graphics& g)
{
    using torvane::Palette;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::surface());
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    if (dim || locked || !isEnabled())
        g.setColour (Palette::muted());
    else
        g.setColour (Palette::strong().interpolatedWith (torvane::accentFor (*this), fade.amount));

    g.setFont (torvane::Fonts::regular (13.0f));
    // Equal 22 px margins keep the text centred in the whole field and clear of the triangle,
    // which spans w - 19 to w - 10. Below 44 px the width stays at zero.
    g.drawText (text, juce::Rectangle<float> (22.0f, 0.0f, juce::jmax (w - 44.0f, 0.0f), juce::jmax (h, 0.0f)),
                juce::Justification::centred, true);

    if (locked)
        return;

    juce::Path triangle;
    triangle.addTriangle (w - 19.0f, 10.0f, w - 10.0f, 10.0f, w - 14.5f, 15.5f);
    g.setColour (Palette::icon());
    g.fillPath (triangle);
}
