#pragma once

#include <juce_graphics/juce_graphics.h>

namespace torvane
{

/** The kit's two type styles, both in the platform's default sans-serif face.
    No font file is embedded, so text widths (and the layouts measured from them)
    are the platform's. */
struct Fonts
{
    /** The default sans-serif typeface, plain, at the given height. */
    static juce::Font regular (float height);

    /** The default sans-serif typeface in its "Medium" style at the given height.
        Where the face has no such style (DejaVu Sans on Linux) the platform falls
        back to the regular style. */
    static juce::Font medium (float height);
};

} // namespace torvane
