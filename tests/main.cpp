#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Every test program runs with JUCE's GUI layer up, as a plug-in does inside a
// host, so message-thread checks, timers and async updates behave as they would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
