/*
 * Draws a two-label toggle and reports clicks without changing its own state: mouseUp calls
 * onChange, and the picture changes only once setOneShot is called. Hovering drives a fade that
 * repaints as it moves and tints both labels towards the accent colour.
 */
#include "editor/PlayModeSwitch.h"

#include "editor/WidgetSupport.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

PlayModeSwitch::PlayModeSwitch()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
}

PlayModeSwitch::~PlayModeSwitch() = default;

void PlayModeSwitch::setOneShot (bool shouldBeOneShot)
{
    if (shouldBeOneShot == oneShot)
        return;

    oneShot = shouldBeOneShot;
    repaint();
}

void PlayModeSwitch::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (true);
}

void PlayModeSwitch::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void PlayModeSwitch::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside the control cancels the click. onChange may be unset, so it is tested
    // before the call.
    if (widgets::insideBounds (e.getPosition(), getWidth(), getHeight()) && onChange)
        onChange (!oneShot);
}

void PlayModeSwitch::paint (juce::Graphics& g)
{
    using torvane::Palette;

    static const juce::String loopText ("LOOP"), oneShotText ("ONE SHOT");

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto font = torvane::Fonts::regular (11.0f).withExtraKerningFactor (0.12f);
    const auto lw = widgets::textWidth (font, loopText);
    const auto ow = widgets::textWidth (font, oneShotText);
    // Centres the whole group: label, 9 gap, 30 track, 9 gap, label. VeltraPanel::resized adds up
    // the same widths.
    const auto left = (w - (lw + 9.0f + 30.0f + 9.0f + ow)) / 2.0f;
    const auto tx = left + lw + 9.0f;
    const auto ty = (h - 16.0f) / 2.0f;
    const auto accent = torvane::accentFor (*this);

    g.setFont (font);

    g.setColour ((oneShot ? Palette::muted() : Palette::strong()).interpolatedWith (accent, fade.amount));
    g.drawText (loopText, juce::Rectangle<float> (left, 0.0f, lw + 2.0f, h), juce::Justification::centredLeft, false);

    g.setColour (Palette::surface());
    g.fillRoundedRectangle (tx, ty, 30.0f, 16.0f, 8.0f);

    g.setColour (Palette::strong());
    // The 10 wide thumb keeps a margin of 3 at either end: 17 + 10 leaves 3 of the 30.
    g.fillEllipse (oneShot ? tx + 17.0f : tx + 3.0f, ty + 3.0f, 10.0f, 10.0f);

    g.setColour ((oneShot ? Palette::strong() : Palette::muted()).interpolatedWith (accent, fade.amount));
    g.drawText (oneShotText, juce::Rectangle<float> (tx + 39.0f, 0.0f, ow + 2.0f, h), juce::Justification::centredLeft,
                false);
}
