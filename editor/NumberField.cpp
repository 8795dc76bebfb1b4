/*
 * Runs one edit at a time: begin shows the field with a value, and Return, Escape or a loss of
 * focus leads to finish, which hides it and calls onCommit or onCancel. The editing flag lets only
 * the first of these end the edit. resized and paint both work from boxRight, which keeps the unit
 * beside the box.
 */
#include "editor/NumberField.h"

#include "editor/WidgetSupport.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace
{
constexpr float boxWidth = 34.0f;
// The 34 px box plus a 5 px gap before the unit.
constexpr float boxAndGap = 39.0f;
} // namespace

NumberField::NumberField (const juce::String& unitText) : unit (unitText)
{
    using torvane::Palette;

    setMouseCursor (juce::MouseCursor::IBeamCursor);

    // Passing true hands the filter to the editor, which deletes it.
    editor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (3, "0123456789"), true);
    editor.setJustification (juce::Justification::centredRight);
    editor.setFont (torvane::Fonts::regular (13.0f));
    editor.setIndents (0, 0);
    editor.setBorder (juce::BorderSize<int> (0));
    editor.setPopupMenuEnabled (false);
    editor.setSelectAllWhenFocused (true);

    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
        editor.setColour (id, juce::Colours::transparentBlack);

    editor.setColour (juce::TextEditor::textColourId, Palette::strong());
    editor.setColour (juce::TextEditor::highlightedTextColourId, Palette::strong());
    editor.setColour (juce::TextEditor::highlightColourId, Palette::muted().withAlpha ((juce::uint8) 0x73));

    editor.onReturnKey = [this] { finish (true); };
    editor.onEscapeKey = [this] { finish (false); };
    editor.onFocusLost = [this] { finish (true); };

    addAndMakeVisible (editor);
    setVisible (false);
}

NumberField::~NumberField() = default;

void NumberField::begin (int value)
{
    editing = true;
    editor.setText (juce::String (value), false);
    editor.setColour (juce::CaretComponent::caretColourId, torvane::accentFor (*this));
    setVisible (true);
    // JUCE asserts when a component that is not on screen grabs the focus, so an edit begun there
    // starts without it.
    if (editor.isShowing())
        editor.grabKeyboardFocus();

    editor.selectAll();
}

void NumberField::finish (bool commit)
{
    if (!editing)
        return;

    // Cleared before hiding, because hiding the focused box can fire onFocusLost. That nested
    // finish (true) would otherwise commit an edit that Escape had just cancelled.
    editing = false;
    const auto typed = editor.getText().trim();
    setVisible (false);

    if (commit)
    {
        if (onCommit)
            onCommit (typed);
    }
    else if (onCancel)
    {
        onCancel();
    }
}

float NumberField::boxRight() const
{
    const auto uw = widgets::textWidth (torvane::Fonts::regular (13.0f), unit);
    // Centres box, gap and unit as one group: in a width of 120 with a unit of 31, the group
    // starts at 25 and the unit at 64.
    return ((float) getWidth() - (uw + boxAndGap)) / 2.0f + boxAndGap;
}

void NumberField::resized()
{
    editor.setBounds (juce::roundToInt (boxRight()) - (int) boxAndGap, 0, (int) boxWidth, getHeight());
}

void NumberField::paint (juce::Graphics& g)
{
    using torvane::Palette;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto b = boxRight();

    g.setColour (Palette::surface());
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (Palette::muted());
    g.setFont (torvane::Fonts::regular (13.0f));
    g.drawText (unit, juce::Rectangle<float> (b, 0.0f, w - b, h), juce::Justification::centredLeft, false);
}
