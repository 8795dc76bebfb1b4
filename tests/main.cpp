#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Sanitizer builds read their options from here, so a plain run of a test
// program behaves as it does under ctest.
#if defined(VELTRA_UBSAN_OPTIONS)
extern "C" const char* __ubsan_default_options()
{
    return VELTRA_UBSAN_OPTIONS;
}
#endif

#if defined(VELTRA_ASAN_OPTIONS)
extern "C" const char* __asan_default_options()
{
    return VELTRA_ASAN_OPTIONS;
}
#endif

#if defined(VELTRA_TSAN_OPTIONS)
extern "C" const char* __tsan_default_options()
{
    return VELTRA_TSAN_OPTIONS;
}
#endif

// Every test program runs with JUCE's GUI layer up, as a plug-in does inside a
// host, so message-thread checks, timers and async updates behave as they would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
