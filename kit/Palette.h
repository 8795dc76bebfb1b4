#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvane
{

/** The kit's eight interface colours. Each is one object for the whole program,
    built on its first use, so a colour made from it while another file's statics
    are set up reads the right value. */
struct Palette
{
    static const juce::Colour& background();
    static const juce::Colour& text();
    static const juce::Colour& muted();
    static const juce::Colour& strong();
    static const juce::Colour& icon();
    static const juce::Colour& iconHover();
    static const juce::Colour& surface();
    static const juce::Colour& active();
};

/** The name under which an instance's accent hue is saved. */
struct InstanceAccent
{
    static const juce::Identifier propertyId;
};

/** The accent colour of a hue: HSL (hue, 0.85, 0.65), opaque. Only the hue's
    fractional part counts. */
juce::Colour accentColour (float hue);

/** A random whole number of degrees out of 360, as a fraction in [0, 1), drawn
    from the process-wide system generator. */
float randomHue();

/** The colour with its alpha multiplied by the amount (a float product, as the
    framework forms it), rounded to the nearest step with halves rounded up, and
    capped at 255: 0.7 of an opaque colour is 179. JUCE 7's
    Colour::withMultipliedAlpha rounds halves to even and would give 178. */
juce::Colour withMultipliedAlpha (juce::Colour colour, float amount);

/** The colour that a component shows when highlighted: the accent of the nearest
    torvane::LookAndFeel above it (read afresh on every call, so a changed hue
    shows at the next repaint), or Palette::iconHover() under any other
    look-and-feel. */
juce::Colour accentFor (const juce::Component& component);

} // namespace torvane
