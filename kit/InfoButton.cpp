/*
 * Draws a round help button as vector shapes sized from its shorter side, so it scales with its
 * bounds. Mouse enter and exit only set the fade's target; the fade then repaints it step by step.
 */
#include "kit/InfoButton.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace torvane
{

InfoButton::InfoButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
    setTitle ("About");
}

InfoButton::~InfoButton() = default;

void InfoButton::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (true);
}

void InfoButton::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void InfoButton::mouseUp (const juce::MouseEvent& e)
{
    if (contains (e.getPosition()) && onClick)
        onClick();
}

void InfoButton::paint (juce::Graphics& g)
{
    // In a 30 x 20 button m is 20, d 18, x 6 and y 1; the inset keeps the stroke inside.
    const auto m = juce::jmin (getWidth(), getHeight());
    const auto d = (float) juce::jmax (m - 2, 0);
    const auto x = (float) (getWidth() - m) / 2.0f + 1.0f;
    const auto y = (float) (getHeight() - m) / 2.0f + 1.0f;

    g.setColour (Palette::icon().interpolatedWith (accentFor (*this), fade.amount));
    g.drawEllipse (x, y, d, d, 1.4f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (Fonts::medium (0.6f * (float) m), "?", 0.0f, 0.0f);
    juce::Path mark;
    glyphs.createPath (mark);

    // Centres the glyph's own outline, not its line box.
    const auto offset = juce::Point<float> (x + d / 2.0f, y + d / 2.0f) - mark.getBounds().getCentre();
    mark.applyTransform (juce::AffineTransform::translation (offset));
    g.fillPath (mark);
}

} // namespace torvane
