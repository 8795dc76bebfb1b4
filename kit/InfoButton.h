#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvane
{

/** A round "?" button (accessibility title "About") drawn in Palette::icon(), lit
    toward the accent on hover. Fires onClick on a mouse-up inside it. */
class InfoButton : public juce::Component
{
public:
    InfoButton();
    ~InfoButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on a click that ends inside the button. */
    std::function<void()> onClick;

    /** The hover fade. */
    HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoButton)
};

} // namespace torvane
