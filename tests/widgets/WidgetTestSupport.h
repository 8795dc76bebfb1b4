#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltra::test
{

/** A synthetic mouse event at a position in the component's own coordinates. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {},
                          int clicks = 1);

/** Runs a timer's callback by hand, as the message loop would. */
void tick (juce::Timer& timer, int times = 1);

/** Writes the image as a PNG into the widgets folder of the test output (env
    VELTRA_TEST_OUTPUT, else the temporary directory) and returns the file. */
juce::File saveArtefact (const juce::Image& image, const juce::String& name);

} // namespace veltra::test
