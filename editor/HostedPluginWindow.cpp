#include "editor/HostedPluginWindow.h"

HostedPluginWindow::HostedPluginWindow (const juce::String& title, juce::Colour backgroundColour) :
    juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::closeButton, true)
{
}

HostedPluginWindow::~HostedPluginWindow()
{
    // The hosted editor must go while its instance still exists, which the owner
    // guarantees only for the lifetime of this window.
    clearContentComponent();
}

void HostedPluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
