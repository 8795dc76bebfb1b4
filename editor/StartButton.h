#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shows the layer's start position; a click reports onClick, a double-click
    onDoubleClick (after the two clicks it is made of). */
class StartButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    StartButton();
    ~StartButton() override;

    /** Sets the text shown; repaints only when it changed. */
    void setText (const juce::String& newText);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on a click that ends inside the button. */
    std::function<void()> onClick;

    /** Called on a double-click. */
    std::function<void()> onDoubleClick;

    /** The text shown. */
    juce::String text;

    /** The hover fade. */
    torvane::HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartButton)
};
