#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace veltra::test
{

/** Writes the image as a PNG into the widgets folder of the test output (env
    VELTRA_TEST_OUTPUT, else the temporary directory) and returns the file. */
juce::File saveArtefact (const juce::Image& image, const juce::String& name);

/** Counts the repaints a component asks for. It makes the component visible
    (hidden components drop their repaints) and must be declared after it. */
class RepaintWatch
{
public:
    explicit RepaintWatch (juce::Component& component);
    ~RepaintWatch();

    /** Repaints since construction or the last call, and starts counting afresh. */
    int take();

private:
    juce::Component& component;
    int count = 0;
};

/** Runs the message loop briefly, delivering posted command messages. */
void pump (int milliseconds = 30);

} // namespace veltra::test
