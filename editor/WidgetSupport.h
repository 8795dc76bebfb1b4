#pragma once

#include "kit/HoverFade.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** Helpers that the editor's small widgets share. */
namespace widgets
{

/** A text's width in a font, rounded to whole pixels, so layouts measured from
    it land on the same pixels wherever they are computed. */
inline float textWidth (const juce::Font& font, const juce::String& text)
{
    return std::round (font.getStringWidthFloat (text));
}

/** Puts a fade at rest at once: off, unlit, its timer stopped, its owner
    repainted. */
inline void resetFade (torvane::HoverFade& fade)
{
    fade.targetOn = false;
    fade.amount = 0.0f;
    fade.stopTimer();

    if (fade.onChange)
        fade.onChange();
}

/** Whether a whole-pixel position lies in 0 <= x < width, 0 <= y < height. */
inline bool insideBounds (juce::Point<int> p, int width, int height)
{
    return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
}

} // namespace widgets
