/*
 * Each timer tick moves the amount one clamped step and reports it, so a reversed target continues
 * from the current amount instead of jumping.
 */
#include "kit/HoverFade.h"

namespace torvane
{

HoverFade::HoverFade (double durationSeconds) : duration (durationSeconds) {}

HoverFade::~HoverFade() = default;

void HoverFade::setTarget (bool on)
{
    if (targetOn == on)
        return;

    targetOn = on;
    startTimerHz (60);
}

void HoverFade::timerCallback()
{
    const auto target = targetOn ? 1.0f : 0.0f;
    // With the default 0.2 s this is 1/12 per tick.
    const auto step = (float) (1.0 / (duration * 60.0));

    if (amount >= target)
        amount = juce::jmax (amount - step, target);
    else
        amount = juce::jmin (amount + step, target);

    if (onChange)
        onChange();

    if (amount == target)
        stopTimer();
}

} // namespace torvane
