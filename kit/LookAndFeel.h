#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvane
{

/** The editor's one look-and-feel: JUCE's colour IDs mapped onto the Palette,
    flat rounded borderless widgets in the kit's fonts, and the instance's accent
    hue, which the kit's widgets read through accentFor.

    Message thread only; the hue source is called from paints.
*/
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Starts from LookAndFeel_V4's default scheme, draws the fallback hue and sets
        the kit's 29 widget colours. */
    LookAndFeel();
    ~LookAndFeel() override;

    /** The accent hue: the result of hueSource when it is set, else fallbackHue.
        Asked on every paint that uses the accent, so the source must be cheap. */
    float getAccentHue() const;

    /** The laid-out tooltip text (regular 12 in Palette::text(), line spacing 2,
        balanced lines at most 230 wide); measuring and drawing both use it. */
    juce::TextLayout layoutTooltip (const juce::String& text) const;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    //==============================================================================
    /** Returns the instance's accent hue; empty until the editor frame installs
        one that reads the processor's atomic hue. */
    std::function<float()> hueSource;

    /** The hue used while hueSource is empty, drawn with randomHue at construction. */
    const float fallbackHue;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace torvane
