#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The row of layer tabs, 116 px wide at a 118 px pitch: the current tab drawn
    as an outline open at the bottom, the others filled.

    A press on a tab other than the current one reports its index through
    onSelect; the owner makes it current through setTabs. The current tab never
    lights on hover.
*/
class LayerTabs : public juce::Component
{
public:
    LayerTabs();
    ~LayerTabs() override;

    /** Sets the captions, the has-target flags (one per tab) and the current tab.
        Rebuilds the fades when the tab count changes, and resets the current
        tab's fade; nothing happens when all of it is unchanged. */
    void setTabs (const juce::StringArray& newCaptions, const juce::Array<bool>& newHasTarget, int newCurrent);

    /** The tab at a point in the row's coordinates, or -1. */
    int tabAt (juce::Point<float> position) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called with the index of a pressed tab that is not the current one. */
    std::function<void (int)> onSelect;

    /** One caption per tab; its size is the tab count. */
    juce::StringArray captions;

    /** Whether each tab's layer has a target; a missing flag reads as false. */
    juce::Array<bool> hasTarget;

    /** The current tab. */
    int current = 0;

    /** One hover fade per tab. */
    std::vector<std::unique_ptr<torvane::HoverFade>> fades;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerTabs)
};
