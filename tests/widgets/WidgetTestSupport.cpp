#include "WidgetTestSupport.h"

namespace veltra::test
{

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                          int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}

void tick (juce::Timer& timer, int times)
{
    for (int i = 0; i < times; ++i)
        timer.timerCallback();
}

juce::File saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("VELTRA_TEST_OUTPUT", {});
    auto folder = juce::File::isAbsolutePath (configured)
                      ? juce::File (configured)
                      : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("veltra-test-output");
    folder = folder.getChildFile ("widgets");
    folder.createDirectory();

    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

} // namespace veltra::test
