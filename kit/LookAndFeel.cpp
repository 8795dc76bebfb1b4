/*
 * Draws the kit's widgets as flat shapes in Palette colours. The constructor fills JUCE's colour
 * table, which the stock drawing code and several methods here read back through findColour, so a
 * component can override those entries; other colours are taken from Palette directly. Knobs add
 * an accent whose hue comes from getAccentHue, mixed in by their own fade. Tooltips take two
 * calls, one for the bounds and one for the drawing, which agree only because both use
 * layoutTooltip and the same margins.
 */
#include "kit/LookAndFeel.h"

#include "kit/Fonts.h"
#include "kit/Knob.h"
#include "kit/Palette.h"

#include <cmath>

namespace torvane
{

// The fallback hue is drawn once per instance, so the accent does not change between paints when
// no hueSource is set.
LookAndFeel::LookAndFeel() : fallbackHue (randomHue())
{
    const auto transparent = juce::Colours::transparentBlack;
    // Alpha 0x80 is about half opaque.
    const auto selection = Palette::muted().withAlpha ((juce::uint8) 0x80);

    setColour (juce::ResizableWindow::backgroundColourId, Palette::background());
    setColour (juce::Slider::textBoxTextColourId, Palette::strong());
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxHighlightColourId, selection);
    setColour (juce::Label::textColourId, Palette::text());
    setColour (juce::Label::outlineWhenEditingColourId, transparent);
    setColour (juce::TextEditor::textColourId, Palette::strong());
    setColour (juce::TextEditor::backgroundColourId, Palette::surface());
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::muted());
    setColour (juce::TextEditor::highlightColourId, selection);
    setColour (juce::CaretComponent::caretColourId, Palette::strong());
    setColour (juce::ComboBox::backgroundColourId, Palette::surface());
    setColour (juce::ComboBox::textColourId, Palette::text());
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::focusedOutlineColourId, Palette::muted());
    setColour (juce::ComboBox::arrowColourId, Palette::muted());
    setColour (juce::PopupMenu::backgroundColourId, Palette::surface());
    setColour (juce::PopupMenu::textColourId, Palette::text());
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::surface().brighter (0.25f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::strong());
    setColour (juce::TextButton::buttonColourId, Palette::surface());
    // On and off share their colours, so the toggle state of a TextButton does not show in its
    // fill or text.
    setColour (juce::TextButton::buttonOnColourId, Palette::surface());
    setColour (juce::TextButton::textColourOffId, Palette::strong());
    setColour (juce::TextButton::textColourOnId, Palette::strong());
    setColour (juce::ToggleButton::textColourId, Palette::text());
    setColour (juce::ToggleButton::tickColourId, Palette::strong());
    setColour (juce::ToggleButton::tickDisabledColourId, Palette::muted());
}

LookAndFeel::~LookAndFeel() = default;

float LookAndFeel::getAccentHue() const
{
    // The source is asked on every call, so a changed hue shows at the next repaint.
    return hueSource ? hueSource() : fallbackHue;
}

// Lines wrap at 230 units at most, with breaks chosen to give them similar lengths. Any change
// here alters both the measured and the drawn tooltip.
juce::TextLayout LookAndFeel::layoutTooltip (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setReadingDirection (juce::AttributedString::natural);
    s.append (text, Fonts::regular (12.0f), Palette::text());
    s.setLineSpacing (2.0f);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 230.0f);
    return layout;
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour;

    // Pressed is tested first because a pressed button is usually highlighted as well.
    if (shouldDrawButtonAsDown)
        colour = colour.brighter (0.35f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.2f);

    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 3.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button height is ignored. The kerning factor is relative to the font height, so it adds
    // 0.12 x 11 = 1.32 units per character.
    return Fonts::regular (11.0f).withExtraKerningFactor (0.12f);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                    bool)
{
    const auto h = (float) button.getHeight();
    // At height 25 the inset is 7, leaving an 11 x 11 box; the tick below is half as wide, 5.5.
    const auto box = juce::Rectangle<float> (0.0f, 0.0f, h, h).reduced (0.28f * h);

    g.setColour (shouldDrawButtonAsHighlighted ? Palette::surface().brighter (0.2f) : Palette::surface());
    g.fillRoundedRectangle (box, 2.0f);

    if (button.getToggleState())
    {
        g.setColour (button.findColour (juce::ToggleButton::tickColourId));
        g.fillRoundedRectangle (box.reduced (box.getWidth() / 4.0f), 1.0f);
    }

    g.setColour (shouldDrawButtonAsHighlighted ? Palette::strong()
                                               : button.findColour (juce::ToggleButton::textColourId));
    g.setFont (Fonts::regular (11.0f).withExtraKerningFactor (0.12f));
    // The text starts after the square that holds the box. The clamp keeps its width from going
    // negative when the button is narrower than it is high.
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (h, 0.0f, juce::jmax ((float) button.getWidth() - h, 0.0f), h),
                juce::Justification::centredLeft, true);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return Fonts::regular (13.0f);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    auto background = box.findColour (juce::ComboBox::backgroundColourId);

    // Passing true counts child components too, so hovering the text label also brightens the box.
    if (box.isMouseOver (true))
        background = background.brighter (0.2f);

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    // The arrow's inset follows the box height, so it scales with the box rather
    // than with the text.
    const auto s = juce::jmin (w, h);
    // In a 100 x 20 box, s is 20 and d is 7.6, so the arrow area is 4.8 x 4.8 at x = 87.6, inside
    // the square at the right end.
    const auto d = 0.38f * h;
    const juce::Rectangle<float> arrow (w - s + d, d, juce::jmax (s - 2.0f * d, 0.0f), juce::jmax (h - 2.0f * d, 0.0f));

    const auto top = arrow.getY() + 0.25f * arrow.getHeight();
    const auto tip = arrow.getY() + 0.85f * arrow.getHeight();
    juce::Path triangle;
    triangle.addTriangle (arrow.getX(), top, arrow.getRight(), top, arrow.getCentreX(), tip);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (triangle);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Fonts::regular (12.0f);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // In a 100 x 20 box the label covers x = 8 to 80, ending where the arrow's square begins.
    label.setBounds (8, 0, box.getWidth() - box.getHeight() - 8, box.getHeight());
    label.setFont (Fonts::regular (12.0f));
}

juce::Font LookAndFeel::getLabelFont (juce::Label&)
{
    return Fonts::regular (15.0f);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // For a 60 x 60 area r is 26, the arc radius 22.88 and the stroke 3, so the arc's outer edge
    // at 24.38 stays within the reduced area.
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    const auto centre = area.getCentre();
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;

    auto colour = slider.isEnabled() ? Palette::text() : Palette::muted();
    auto proportion = sliderPos;

    // Other sliders keep sliderPos and the plain colour. A knob's position is computed again from
    // a value, so that a placeholder can show its preview without its real value changing.
    if (auto* knob = dynamic_cast<Knob*> (&slider))
    {
        if (knob->placeholder)
        {
            colour = withMultipliedAlpha (Palette::muted(), 0.6f);
            proportion = (float) knob->valueToProportionOfLength (knob->previewValue.value_or (knob->getValue()));
        }
        else
        {
            // The fade starts from the enabled or disabled colour chosen above.
            colour = colour.interpolatedWith (accentColour (getAccentHue()), knob->fade.amount);
            proportion = (float) knob->valueToProportionOfLength (knob->getValue());
        }
    }

    const juce::PathStrokeType stroke (juce::jmax (0.075f * r, 3.0f), juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);
    const auto radius = 0.88f * r;

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::surface());
    g.strokePath (track, stroke);

    // Angles run clockwise from the top. From -2.4 to 2.4, a proportion of 0.75 gives 1.2; the
    // value arc then starts at -2.4, or at 0 when bipolar.
    const auto angle = rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle);
    // Owners opt in through the component property; a slider without it counts as unipolar.
    const auto bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    const auto origin = bipolar ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;

    g.setColour (colour);

    // The rounded caps would turn a near-zero arc into a visible dot at the origin.
    if (std::abs (angle - origin) > 0.001f)
    {
        juce::Path value;
        // Ordering the two angles lets one call serve values on either side of a bipolar origin.
        value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::jmin (angle, origin),
                             juce::jmax (angle, origin), true);
        g.strokePath (value, stroke);
    }

    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);
    juce::Path pointer;
    // Angle 0 points up, so x follows the sine and y the negated cosine. The pointer ends at 0.66
    // r, short of the arc at 0.88 r.
    pointer.startNewSubPath (centre.x + 0.3f * r * sine, centre.y - 0.3f * r * cosine);
    pointer.lineTo (centre.x + 0.66f * r * sine, centre.y - 0.66f * r * cosine);
    g.strokePath (pointer, stroke);
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (Fonts::regular (15.0f));
    label->setJustificationType (juce::Justification::centred);
    return label;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    const auto tw = (int) std::ceil (layout.getWidth());
    const auto th = (int) std::ceil (layout.getHeight());
    // Allows 8 units at each side and 5 above and below; drawTooltip must use the same margins.
    const auto w = tw + 16;
    const auto h = th + 10;

    // Below and to the right of the pointer, unless that would leave the area.
    auto x = screenPos.x + 12;
    // With the area ending at 500, the pointer at 400 and text 100 wide, 528 would overshoot, so x
    // becomes 280 and the tip ends at 396, left of the pointer.
    if (screenPos.x + 12 + w > parentArea.getRight())
        x = screenPos.x - tw - 20;

    auto y = screenPos.y + 18;
    // The flipped tip ends 6 units above the pointer.
    if (screenPos.y + h + 20 > parentArea.getBottom())
        y = screenPos.y - th - 16;

    // Catches the case where the flipped position leaves the area on the opposite side.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (Palette::surface().brighter (0.12f));
    // The text is laid out again rather than kept from getTooltipBounds, so the two calls share no
    // state.
    layoutTooltip (text).draw (g, juce::Rectangle<float> (8.0f, 5.0f, (float) juce::jmax (width - 16, 0),
                                                          (float) juce::jmax (height - 10, 0)));
}

void LookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    const auto width = (float) w;
    const auto height = (float) h;

    g.setColour (isMouseOver || isMouseDragging ? Palette::text() : Palette::surface().brighter (0.3f));

    // Each line cuts the bottom right corner. At 20 x 20 the first runs from (7, 20) to (20, 7)
    // and the last from (19, 20) to (20, 19).
    for (auto k : { 0.35f, 0.65f, 0.95f })
        g.drawLine (k * width, height, width, k * height, 1.0f);
}

} // namespace torvane
