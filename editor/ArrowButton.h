#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A curved arrow button: undo (pointing left) or redo (mirrored). Drawn muted
    and inert while disabled. */
class ArrowButton : public juce::Component
{
public:
    /** An undo arrow when redoDirection is false, a redo arrow when true. */
    explicit ArrowButton (bool redoDirection);
    ~ArrowButton() override;

    /** The icon's outline for a button of the given size. */
    static juce::Path iconPath (bool redoDirection, float width, float height);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;

    /** Called on a click that ends inside an enabled button. */
    std::function<void()> onClick;

    /** The direction: true for redo. */
    bool redo;

    /** The hover fade. */
    torvane::HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton)
};
