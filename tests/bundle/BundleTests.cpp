#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST (Bundle, Exists)
{
    EXPECT_TRUE (juce::File (VELTRA_INSTRUMENT_BINARY).existsAsFile());
}
