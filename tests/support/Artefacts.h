#pragma once

#include <juce_graphics/juce_graphics.h>

namespace veltra::test
{

/** Writes a PNG into the given area's folder of the test output (the folder in
    VELTRA_TEST_OUTPUT, else one in the temporary directory), so that a person can
    look at what a test drew. Returns the file. */
inline juce::File writeArtefact (const juce::Image& image, const juce::String& area, const juce::String& name)
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("VELTRA_TEST_OUTPUT", {});
    auto folder = juce::File::isAbsolutePath (configured)
                      ? juce::File (configured)
                      : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("veltra-test-output");
    folder = folder.getChildFile (area);
    folder.createDirectory();

    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

} // namespace veltra::test
