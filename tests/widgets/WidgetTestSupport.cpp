/*
 * Helpers for the widget tests: saving images, counting repaint requests and running the message
 * loop. RepaintWatch hangs a CountingImage on the component, which adds to the watch's own counter
 * on each invalidation and returns true so that the repaint carries on.
 */
#include "WidgetTestSupport.h"
#include "tests/support/Artefacts.h"

namespace veltra::test
{

juce::File saveArtefact (const juce::Image& image, const juce::String& name)
{
    return veltra::test::writeArtefact (image, "widgets", name);
}

namespace
{
// Every repaint of a visible component passes through its cached image first.
struct CountingImage : juce::CachedComponentImage
{
    explicit CountingImage (int& c) : count (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int& count;
};
} // namespace

RepaintWatch::RepaintWatch (juce::Component& c) : component (c)
{
    // Showing the component and installing the image can both request repaints, so the count is
    // cleared last. The component owns the image from here on.
    component.setVisible (true);
    component.setCachedComponentImage (new CountingImage (count));
    count = 0;
}

RepaintWatch::~RepaintWatch()
{
    component.setCachedComponentImage (nullptr);
}

int RepaintWatch::take()
{
    return std::exchange (count, 0);
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace veltra::test
