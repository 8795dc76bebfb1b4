#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace torvane
{

/** Moves a blend amount between 0 (resting) and 1 (hovered) at a steady speed.

    The hover idiom of every clickable widget: the widget sets the target on mouse
    enter and exit (setTarget), installs an onChange that repaints it, and paints
    its resting colour interpolated toward accentFor (itself) by amount. The timer
    runs at 60 Hz only while the amount moves.

    Message thread only.
*/
class HoverFade : public juce::Timer
{
public:
    /** Creates a fade that takes the given time, in seconds, from 0 to 1. */
    explicit HoverFade (double durationSeconds = 0.2);
    ~HoverFade() override;

    /** Sets the state to move toward and starts the 60 Hz timer, unless the target
        is already that state (so a repeated enter neither restarts nor speeds up
        a running fade). */
    void setTarget (bool on);

    /** One step of 1 / (duration x 60) toward the target; stops the timer once
        the target is reached. */
    void timerCallback() override;

    /** Called on every step; owners install a repaint here. */
    std::function<void()> onChange;

    /** Time of a full fade from 0 to 1, in seconds. */
    double duration = 0.2;

    /** The state the fade moves toward: true while hovered. */
    bool targetOn = false;

    /** The current blend amount, 0..1. */
    float amount = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverFade)
};

} // namespace torvane
