#pragma once

#include "kit/LookAndFeel.h"
#include "kit/Palette.h"
#include "kit/SizeBadge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <type_traits>

namespace torvane
{

/** The plug-in's editor window: a frame around one fixed 760 x 572 design surface.

    The panel is laid out once on that surface; the frame shows it at 75 % to 200 %
    by a uniform scale transform (following the width alone), keeps the window at
    the surface's aspect ratio, and shows a SizeBadge after every resize but the
    one made at construction. The frame owns the look-and-feel of the whole editor
    and feeds it the processor's accent hue.

    Requirements on the template arguments:
    - Panel is a juce::Component, constructible from Processor&, that sizes itself
      to 760 x 572 in its constructor and has a public member
      `std::function<void()> onResetSize`, which it calls to ask for the default
      size (the frame installs it).
    - Processor is a juce::AudioProcessor with a public member
      `std::atomic<float> accentHue` (a fraction of the colour circle), which may
      be written from any thread; the frame reads it with one atomic load per
      paint that uses the accent. The processor must outlive the editor, as JUCE's
      plug-in wrapper guarantees.

    Message thread only.
*/
template <typename Panel, typename Processor>
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    static_assert (std::is_base_of_v<juce::AudioProcessor, Processor>, "Processor must be a juce::AudioProcessor");
    static_assert (std::is_base_of_v<juce::Component, Panel>, "Panel must be a juce::Component");

    static constexpr int designWidth = 760;
    static constexpr int designHeight = 572;
    static constexpr int minimumWidth = 570;
    static constexpr int minimumHeight = 429;
    static constexpr int maximumWidth = 1520;
    static constexpr int maximumHeight = 1144;

    /** Builds the look-and-feel and the panel, makes the window resizable within
        the limits at the design aspect ratio, and opens it at 100 % without
        showing the badge. */
    explicit ScaledEditor (Processor& processorToEdit) :
        juce::AudioProcessorEditor (processorToEdit), panel (processorToEdit)
    {
        lookAndFeel.hueSource = [&processorToEdit] { return processorToEdit.accentHue.load(); };
        setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (panel);

        setResizable (true, true);
        setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
        getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

        panel.onResetSize = [this]
        {
            setSize (designWidth, designHeight);
            rescale();
        };

        addChildComponent (badge);
        setSize (designWidth, designHeight);
        ready = true;
    }

    ~ScaledEditor() override
    {
        // No child may keep referring to the look-and-feel that is destroyed after it.
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (Palette::background()); }

    void resized() override { rescale(); }

    /** The look-and-feel of the whole editor. */
    LookAndFeel lookAndFeel;

    /** The design surface; its bounds stay 760 x 572, only its transform changes. */
    Panel panel;

    /** The size badge, a hidden child above the panel. */
    SizeBadge badge;

    /** False until the constructor has finished; until then a resize never shows
        the badge. */
    bool ready = false;

private:
    void rescale()
    {
        const auto scale = (float) getWidth() / (float) designWidth;
        panel.setTransform (juce::AffineTransform::scale (scale, scale));
        badge.update (getLocalBounds(), scale, ready);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};

} // namespace torvane
