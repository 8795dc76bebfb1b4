#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small in-place editor for a whole number of up to three digits followed by
    a unit ("bars", "slices"), shown over another control while it is edited.

    Hidden until begin; Return or a loss of focus commits the trimmed text through
    onCommit, Escape reports onCancel, and either hides the field. The field does
    not parse the text: the owner does, and shows again what the field covered.
*/
class NumberField : public juce::Component
{
public:
    /** A field whose box is followed by the given unit text. */
    explicit NumberField (const juce::String& unitText);
    ~NumberField() override;

    /** Shows the field with the value's text, all of it selected, and gives the
        box the keyboard focus. */
    void begin (int value);

    /** Ends an edit: hides the field and reports the trimmed text through onCommit
        when commit is true, else onCancel. Does nothing when no edit is running,
        so the focus loss that follows Return or Escape reports nothing more. */
    void finish (bool commit);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called with the typed, trimmed text (possibly empty) when an edit commits. */
    std::function<void (const juce::String&)> onCommit;

    /** Called when an edit is cancelled. */
    std::function<void()> onCancel;

    /** The unit drawn after the box. */
    juce::String unit;

    /** The text box. */
    juce::TextEditor editor;

    /** True between begin and finish. */
    bool editing = false;

private:
    float boxRight() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumberField)
};
