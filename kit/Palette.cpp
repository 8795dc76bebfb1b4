/*
 * Supplies the kit's fixed colours as statics built on demand, and turns an instance's hue into
 * its accent colour. When a widget paints, accentFor asks the component's look-and-feel for the
 * current hue and passes it to accentColour.
 */
#include "kit/Palette.h"

#include "kit/LookAndFeel.h"

#include <cmath>

namespace torvane
{

namespace
{
// Every argb value instantiates its own function and therefore its own static, so two palette
// entries given the same value would share one object.
template <juce::uint32 argb>
const juce::Colour& builtOnFirstUse()
{
    static const juce::Colour colour{ argb };
    return colour;
}
} // namespace

const juce::Colour& Palette::background()
{
    return builtOnFirstUse<0xFF1D1E20>();
}

const juce::Colour& Palette::text()
{
    return builtOnFirstUse<0xFFA9A9B3>();
}

const juce::Colour& Palette::muted()
{
    return builtOnFirstUse<0xFF6F7078>();
}

const juce::Colour& Palette::strong()
{
    return builtOnFirstUse<0xFFE4E4E7>();
}

const juce::Colour& Palette::icon()
{
    return builtOnFirstUse<0xFF8A8B93>();
}

const juce::Colour& Palette::iconHover()
{
    return builtOnFirstUse<0xFFDCDCE0>();
}

const juce::Colour& Palette::surface()
{
    return builtOnFirstUse<0xFF26272A>();
}

const juce::Colour& Palette::active()
{
    return builtOnFirstUse<0xFFF2D85A>();
}

const juce::Identifier InstanceAccent::propertyId{ "accentHue" };

juce::Colour accentColour (float hue)
{
    // floor, unlike truncation, also brings negative hues into range: -0.25 becomes 0.75, and 1.25
    // becomes 0.25.
    auto wrapped = hue - std::floor (hue);
    return juce::Colour::fromHSL (wrapped, 0.85f, 0.65f, 1.0f);
}

float randomHue()
{
    return (float) (juce::Random::getSystemRandom().nextInt (360) / 360.0);
}

juce::Colour withMultipliedAlpha (juce::Colour colour, float amount)
{
    const auto product = (float) colour.getAlpha() * juce::jmax (amount, 0.0f);
    // The limit must come before the cast to uint8: alpha 200 times 1.5 is 300, which would wrap
    // to 44 instead of stopping at 255.
    const auto alpha = juce::jlimit (0, 255, (int) std::lround (product));
    return colour.withAlpha ((juce::uint8) alpha);
}

juce::Colour accentFor (const juce::Component& component)
{
    if (auto* kitLook = dynamic_cast<const LookAndFeel*> (&component.getLookAndFeel()))
        return accentColour (kitLook->getAccentHue());

    return Palette::iconHover();
}

} // namespace torvane
