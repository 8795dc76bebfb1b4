#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The desktop window that shows the hosted plug-in's own editor beside the panel.

    The window owns its content (the hosted editor). Its close button only reports
    through onClose; the owner decides when the window goes, because deleting it
    from inside its own button callback would pull the window away under JUCE.
*/
class HostedPluginWindow : public juce::DocumentWindow
{
public:
    /** A window with a close button only, in the given title and background colour,
        put on the desktop at once. */
    HostedPluginWindow (const juce::String& title, juce::Colour backgroundColour);
    ~HostedPluginWindow() override;

    void closeButtonPressed() override;

    /** Called by the close button when set. */
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedPluginWindow)
};
