#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** "LOOP", a small toggle track and "ONE SHOT". A click reports the opposite of
    the shown state through onChange; the owner writes the parameter and shows
    the result with setOneShot. */
class PlayModeSwitch : public juce::Component
{
public:
    PlayModeSwitch();
    ~PlayModeSwitch() override;

    /** Sets the shown state; repaints only when it changed. */
    void setOneShot (bool shouldBeOneShot);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called with the wanted state (the opposite of oneShot) on a click inside. */
    std::function<void (bool)> onChange;

    /** The shown state: true for one-shot. */
    bool oneShot = false;

    /** The hover fade. */
    torvane::HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayModeSwitch)
};
