/*
 * Lays out, hit-tests and paints a row of tabs from the captions, flags and index last given to
 * setTabs. A press only reports through onSelect, and the current tab changes when the owner calls
 * setTabs again. tabAt and paint use the same pitch and width, so the hit areas match the drawn
 * tabs. Mouse moves set the fade targets, the fades ask for repaints, and paint mixes their
 * amounts into the text colours.
 */
#include "editor/LayerTabs.h"

#include "editor/WidgetSupport.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace
{
// Pitch less width leaves a 2 px gap that belongs to no tab: tab 0 ends before x = 116 and tab 1
// starts at 118, so tabAt gives -1 for 117.
constexpr float pitch = 118.0f;
constexpr float tabWidth = 116.0f;
constexpr float corner = 6.0f;
} // namespace

LayerTabs::LayerTabs()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

LayerTabs::~LayerTabs() = default;

void LayerTabs::setTabs (const juce::StringArray& newCaptions, const juce::Array<bool>& newHasTarget, int newCurrent)
{
    if (newCaptions == captions && newHasTarget == hasTarget && newCurrent == current
        && fades.size() == (size_t) newCaptions.size())
        return;

    // Fades survive a change of captions alone, so a hover running on another tab is not cut
    // short.
    if (newCaptions.size() != captions.size() || fades.size() != (size_t) newCaptions.size())
    {
        fades.clear();

        for (int i = 0; i < newCaptions.size(); ++i)
        {
            auto fade = std::make_unique<torvane::HoverFade> (0.2);
            fade->onChange = [this] { repaint(); };
            fades.push_back (std::move (fade));
        }
    }

    captions = newCaptions;
    hasTarget = newHasTarget;
    current = newCurrent;

    // An index outside the row is accepted: no tab is then drawn as current and there is no fade
    // to reset.
    if (juce::isPositiveAndBelow (current, (int) fades.size()))
        widgets::resetFade (*fades[(size_t) current]);

    repaint();
}

int LayerTabs::tabAt (juce::Point<float> p) const
{
    if (captions.isEmpty() || p.y < 0.0f || p.y >= (float) getHeight())
        return -1;

    for (int i = 0; i < captions.size(); ++i)
    {
        const auto left = pitch * (float) i;

        if (p.x >= left && p.x < left + tabWidth)
            return i;
    }

    return -1;
}

void LayerTabs::mouseMove (const juce::MouseEvent& e)
{
    const auto under = tabAt (e.position);

    // Each move sets all the targets, so passing from one tab to the next fades the first out
    // while the second fades in.
    for (size_t i = 0; i < fades.size(); ++i)
        fades[i]->setTarget ((int) i == under && under != current);
}

void LayerTabs::mouseExit (const juce::MouseEvent&)
{
    for (auto& fade : fades)
        fade->setTarget (false);
}

void LayerTabs::mouseDown (const juce::MouseEvent& e)
{
    const auto index = tabAt (e.position);

    if (index >= 0 && index != current && onSelect)
        onSelect (index);
}

void LayerTabs::paint (juce::Graphics& g)
{
    using torvane::Palette;

    const auto h = (float) getHeight();
    const auto accent = torvane::accentFor (*this);
    const auto numberFont = torvane::Fonts::regular (11.0f).withExtraKerningFactor (0.12f);
    const auto captionFont = torvane::Fonts::regular (12.0f);

    for (int i = 0; i < captions.size(); ++i)
    {
        const auto x = pitch * (float) i;
        const auto first = i == 0;
        juce::Colour textColour;

        if (i == current)
        {
            // The right edge is tabWidth less half a pixel, which keeps the 1 px stroke on whole
            // pixels.
            const auto r = x + 115.5f;
            juce::Path outline;
            outline.startNewSubPath (x + 0.5f, h);

            // The first tab has a square top left corner, here and in the filled form below, which
            // passes !first for that corner.
            if (first)
            {
                outline.lineTo (x + 0.5f, 0.5f);
            }
            else
            {
                outline.lineTo (x + 0.5f, 6.5f);
                outline.quadraticTo (x + 0.5f, 0.5f, x + 6.5f, 0.5f);
            }

            outline.lineTo (r - 6.0f, 0.5f);
            outline.quadraticTo (r, 0.5f, r, 6.5f);
            outline.lineTo (r, h);

            g.setColour (Palette::surface());
            g.strokePath (outline,
                          juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            textColour = Palette::strong();
        }
        else
        {
            juce::Path body;
            body.addRoundedRectangle (x, 0.0f, tabWidth, h, corner, corner, !first, true, false, false);
            g.setColour (Palette::surface());
            g.fillPath (body);

            const auto resting = hasTarget[i] ? Palette::text() : Palette::muted();
            const auto amount = (size_t) i < fades.size() ? fades[(size_t) i]->amount : 0.0f;
            textColour = resting.interpolatedWith (accent, amount);
        }

        const auto number = juce::String (i + 1);
        const auto nw = widgets::textWidth (numberFont, number);
        // Number, 8 px gap and caption share at most 100 px of the tab: a number 7 px wide leaves
        // 85 for the caption, which is shortened with an ellipsis beyond that.
        const auto cw = juce::jmin (widgets::textWidth (captionFont, captions[i]), 100.0f - nw - 8.0f);
        // 58 is the middle of the tab. With a number of 7 and a caption of 45 the group is 60 wide
        // and starts at x + 28.
        const auto left = x + 58.0f - (nw + 8.0f + cw) / 2.0f;

        g.setColour (textColour);
        g.setFont (numberFont);
        g.drawText (number, juce::Rectangle<float> (left, 0.0f, nw + 2.0f, h), juce::Justification::centredLeft, false);
        g.setFont (captionFont);
        g.drawText (captions[i], juce::Rectangle<float> (left + nw + 8.0f, 0.0f, cw + 2.0f, h),
                    juce::Justification::centredLeft, true);
    }
}
