/*
 * Builds a new font per call, so callers may alter the result.
 */
#include "kit/Fonts.h"

namespace torvane
{

juce::Font Fonts::regular (float height)
{
    return juce::Font (height);
}

juce::Font Fonts::medium (float height)
{
    return juce::Font (height).withTypefaceStyle ("Medium");
}

} // namespace torvane
