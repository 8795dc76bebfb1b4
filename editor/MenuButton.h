#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A rounded field showing a text and a small down triangle, that opens a menu
    through onClick: the length, plug-in and parameter menus.

    A dim button shows its text muted (nothing chosen) but stays clickable; a
    locked one is inert: no click, no hover, arrow cursor, no triangle.
*/
class MenuButton : public juce::Component
{
public:
    MenuButton();
    ~MenuButton() override;

    /** Sets the text and the dim flag together; repaints only when either changed. */
    void setText (const juce::String& newText, bool shouldBeDim);

    /** Locks or unlocks the button; on a change the hover is reset and the cursor
        follows. */
    void setLocked (bool shouldBeLocked);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on a click that ends inside an enabled, unlocked button. */
    std::function<void()> onClick;

    /** The text shown. */
    juce::String text;

    /** The text is drawn muted: nothing is chosen. */
    bool dim = false;

    /** The button is inert. */
    bool locked = false;

    /** The hover fade. */
    torvane::HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuButton)
};
