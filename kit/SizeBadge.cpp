/*
 * Formats, places and fades the size note. update resets the opacity and tick count that
 * timerCallback then runs down, so a shown resize in mid-fade brings the badge back at full
 * strength.
 */
#include "kit/SizeBadge.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace torvane
{

SizeBadge::SizeBadge()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

SizeBadge::~SizeBadge() = default;

void SizeBadge::update (juce::Rectangle<int> area, float scale, bool show)
{
    text = juce::String (juce::roundToInt (scale * 100.0f)) + " %  " + juce::String::charToString (0x00B7) + "  "
           + juce::String (area.getWidth()) + " " + juce::String::charToString (0x00D7) + " "
           + juce::String (area.getHeight());

    // The box leaves 8 pixels on either side of the text. It ends 22 pixels from the area's right
    // edge (38 - 16) and 6 above its bottom (28 - 22).
    const auto w = juce::roundToInt (Fonts::regular (12.0f).getStringWidthFloat (text));
    setBounds (area.getRight() - w - 38, area.getBottom() - 28, w + 16, 22);
    toFront (false);

    if (! show)
        return;

    alpha = 1.0f;
    holdTicks = 30;
    setVisible (true);
    startTimerHz (30);
    repaint();
}

void SizeBadge::paint (juce::Graphics& g)
{
    g.setColour (withMultipliedAlpha (Palette::surface().brighter (0.15f), alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    g.setColour (withMultipliedAlpha (Palette::strong(), alpha));
    g.setFont (Fonts::regular (12.0f));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void SizeBadge::timerCallback()
{
    if (holdTicks > 0)
    {
        --holdTicks;
        return;
    }

    // Nine steps of about a ninth can leave a tiny rounding remainder; the clamp turns the next
    // step into exactly zero.
    alpha = juce::jmax (alpha - 0.11111111f, 0.0f);
    repaint();

    if (alpha <= 0.0f)
    {
        stopTimer();
        setVisible (false);
    }
}

} // namespace torvane
