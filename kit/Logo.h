#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace torvane
{

/** The maker's logo, drawn from the compiled-in vector picture and alive under the
    mouse: the part under the pointer (a quarter of the emblem or a letter of the
    word mark) fades to a random accent colour and back.

    The picture is expected to hold exactly two filled outlines: a near-square
    emblem around a small static centre, and a wide word mark whose letters are
    separate sub-paths. Any other number of outlines makes one part of the whole
    picture; a picture that cannot be read makes an empty logo that paints nothing.
*/
class Logo : public juce::Component
{
public:
    /** One hoverable part of the logo. */
    struct Letter
    {
        /** The part's outline, in picture coordinates. */
        juce::Path path;

        /** The path's bounds grown on every side by 2 % of the outlines' height. */
        juce::Rectangle<float> hitBounds;

        /** Resting (0) to hovered (1); repaints the whole logo. */
        HoverFade fade{ 0.3 };

        /** The colour the part fades toward; picked afresh on every hover. */
        juce::Colour hoverColour;
    };

    /** The logo of the compiled-in picture (TorvaneAssets "logo_svg"), resting in
        the given colour. */
    explicit Logo (juce::Colour restingColour);

    /** The logo of another picture (SVG or image data), resting in the given colour. */
    Logo (juce::Colour restingColour, const void* pictureData, size_t pictureSize);

    ~Logo() override;

    /** How the outlines are fitted into the component (centred by default); repaints. */
    void setPlacement (juce::RectanglePlacement newPlacement);

    /** Width over height of the outlines' bounds; 0 when the height is not positive.
        Owners size the logo with it. */
    float aspectRatio() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on a double-click when set. */
    std::function<void()> onDoubleClick;

    /** The hoverable parts: the non-empty emblem quadrants (top left, top right,
        bottom left, bottom right), then the word-mark letters from left to right. */
    std::vector<std::unique_ptr<Letter>> letters;

    /** The emblem's static centre, painted in the resting colour, never hovered. */
    juce::Path centre;

    /** The union of the bounds of all outlines, in picture coordinates. */
    juce::Rectangle<float> outlineBounds;

    /** The resting colour of the whole logo. */
    juce::Colour colour;

    /** How the outlines are fitted into the component. */
    juce::RectanglePlacement placement{ juce::RectanglePlacement::centred };

private:
    juce::AffineTransform pictureToComponent() const;
    void addLetter (const juce::Path& path);
    void splitEmblemAndWordMark (const juce::Path& first, const juce::Path& second);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Logo)
};

} // namespace torvane
