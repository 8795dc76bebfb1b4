/*
 * Exercises the resizable editor frame, which keeps its panel at a fixed design size and scales it
 * with a transform, and the badge that reports the size for a while after a resize. A small
 * processor supplies the accent hue and a small panel stands for the design surface, recording
 * layouts and the look and feel it sees on destruction. Tests reach into the editor's public
 * members after each resize. Time in the badge tests moves only by explicit ticks, so hold and
 * fade are counted in steps.
 */
#include "KitTestSupport.h"
#include "tests/support/QuietProcessor.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"
#include "kit/ScaledEditor.h"

#include <gtest/gtest.h>

namespace
{
using torvane::Palette;

/** The least a processor must offer the frame. */
struct TinyProcessor : veltra::test::QuietProcessor<juce::AudioProcessor>
{
    TinyProcessor() : QuietProcessor (BusesProperties()) {}

    // Starts at 200 degrees, which the accent tests see as 5ABFF2; a store here shows in the next
    // accent lookup.
    std::atomic<float> accentHue{ 200.0f / 360.0f };
};

/** A design surface that counts its layouts and paints a pattern that shows its
    scale, leaving a corner clear so the frame's background shows there. */
struct TinyPanel : juce::Component
{
    // setSize calls resized, so layouts is already 1 after construction. It must stay 1 later,
    // since scaling is not meant to lay the panel out again.
    explicit TinyPanel (TinyProcessor&) { setSize (760, 572); }

    ~TinyPanel() override
    {
        // Runs while the panel can still look up its parents, so the result tells whether the
        // kit's look and feel was still in force at that moment.
        if (destroyedWithKitLook != nullptr)
            *destroyedWithKitLook = dynamic_cast<torvane::LookAndFeel*> (&getLookAndFeel()) != nullptr;
    }

    void resized() override { ++layouts; }

    void paint (juce::Graphics& g) override
    {
        g.setColour (Palette::surface());
        // Leaves a clear margin of 20 on each side: 20 + 720 = 740 of 760, and 20 + 532 = 552 of
        // 572.
        g.fillRect (20, 20, 720, 532);
        g.setColour (torvane::accentFor (*this));
        g.fillRect (40, 40, 200, 40);
        g.setColour (Palette::text());
        g.setFont (torvane::Fonts::regular (15.0f));
        g.drawText ("760 x 572 design surface", 40, 100, 400, 20, juce::Justification::centredLeft);
    }

    std::function<void()> onResetSize;
    int layouts = 0;
    // Owned by the test and written in the destructor, so the target has to outlive the panel;
    // null means nothing is recorded.
    bool* destroyedWithKitLook = nullptr;
};

using Editor = torvane::ScaledEditor<TinyPanel, TinyProcessor>;

// Builds the expected label, such as 150 % followed by 1140 x 858, with the dot and the
// multiplication sign given as code points so the source file's encoding plays no part.
juce::String badgeText (int percent, int width, int height)
{
    return juce::String (percent) + " %  " + juce::String::charToString (0x00B7) + "  " + juce::String (width) + " "
           + juce::String::charToString (0x00D7) + " " + juce::String (height);
}

// The font differs between machines, so the badge's expected width is measured here instead of
// being a fixed number.
int badgeTextWidth (const juce::String& text)
{
    return juce::roundToInt (torvane::Fonts::regular (12.0f).getStringWidthFloat (text));
}

TEST (ScaledEditor, OpensAtTheDesignSizeWithoutTheBadge)
{
    TinyProcessor processor;
    Editor editor (processor);

    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 572);
    EXPECT_TRUE (editor.ready);
    EXPECT_FALSE (editor.badge.isVisible());
    EXPECT_EQ (editor.badge.text, badgeText (100, 760, 572));
    EXPECT_TRUE (editor.panel.getTransform().isIdentity());
    EXPECT_EQ (editor.panel.layouts, 1);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (&editor.getLookAndFeel(), &editor.lookAndFeel);
    // Above the panel; only the framework's always-on-top corner resizer is higher.
    EXPECT_GT (editor.getIndexOfChildComponent (&editor.badge), editor.getIndexOfChildComponent (&editor.panel));

    // The accent follows the processor's hue, read on every call.
    EXPECT_EQ (torvane::accentFor (editor.panel).getARGB(), 0xFF5ABFF2u);
    processor.accentHue = 0.0f;
    EXPECT_EQ (torvane::accentFor (editor.panel).getARGB(), 0xFFF25A5Au);
}

TEST (ScaledEditor, SizeStaysWithinLimitsAtTheDesignAspect)
{
    TinyProcessor processor;
    Editor editor (processor);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // The limits are 0.75 and 2 times the design size: 760 x 0.75 = 570, 572 x 0.75 = 429, and
    // 1520 x 1144 at the top. The ratio is 760 / 572.
    EXPECT_EQ (constrainer->getMinimumWidth(), 570);
    EXPECT_EQ (constrainer->getMinimumHeight(), 429);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1520);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1144);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.3286713286713288);

    editor.setBoundsConstrained ({ 0, 0, 4000, 3000 });
    EXPECT_EQ (editor.getBounds().getWidth(), 1520);
    EXPECT_EQ (editor.getBounds().getHeight(), 1144);

    editor.setBoundsConstrained ({ 0, 0, 100, 100 });
    EXPECT_EQ (editor.getWidth(), 570);
    EXPECT_EQ (editor.getHeight(), 429);
}

TEST (ScaledEditor, ResizeScalesThePanelAndShowsTheBadge)
{
    TinyProcessor processor;
    Editor editor (processor);

    editor.setSize (1140, 858);

    // The panel's own bounds stay at the design size; 1140 / 760 = 1.5 appears only in its
    // transform.
    EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (0, 0, 760, 572));
    EXPECT_EQ (editor.panel.getTransform(), juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (editor.panel.layouts, 1);

    const auto text = badgeText (150, 1140, 858);
    const auto w = badgeTextWidth (text);
    EXPECT_TRUE (editor.badge.isVisible());
    EXPECT_EQ (editor.badge.text, text);
    // The badge is 16 wider than its text. Its right edge lies at 1140 - 22 = 1118 and its bottom
    // at 830 + 22 = 852, 6 above the editor's lower edge.
    EXPECT_EQ (editor.badge.getBounds(), juce::Rectangle<int> (1140 - w - 38, 830, w + 16, 22));
    EXPECT_FLOAT_EQ (editor.badge.alpha, 1.0f);
    EXPECT_EQ (editor.badge.holdTicks, 30);
    EXPECT_TRUE (editor.badge.isTimerRunning());

    // A window forced off the aspect ratio is scaled by its width.
    editor.setSize (912, 1000);
    EXPECT_EQ (editor.panel.getTransform(), juce::AffineTransform::scale (1.2f));
    EXPECT_EQ (editor.badge.text, badgeText (120, 912, 1000));
}

TEST (ScaledEditor, ResetSizeShowsTheBadgeEvenAtTheDefaultSize)
{
    TinyProcessor processor;
    Editor editor (processor);
    ASSERT_TRUE (editor.panel.onResetSize);

    // The size does not change here, so no resize callback can be relied on to show the badge; the
    // reset has to do it.
    editor.panel.onResetSize();
    EXPECT_TRUE (editor.badge.isVisible());
    EXPECT_EQ (editor.badge.text, badgeText (100, 760, 572));

    editor.setSize (1520, 1144);
    editor.panel.onResetSize();
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 572);
    EXPECT_TRUE (editor.panel.getTransform().isIdentity());
}

TEST (SizeBadge, HoldsForThirtyTicksThenFadesOutInTen)
{
    torvane::SizeBadge badge;
    EXPECT_FALSE (badge.isVisible());
    // Both start true, so the getter must write false to pass.
    bool clicks = true, childClicks = true;
    badge.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    badge.update ({ 0, 0, 760, 572 }, 1.0f, true);
    torvane::test::tick (badge, 30);
    EXPECT_FLOAT_EQ (badge.alpha, 1.0f);
    EXPECT_EQ (badge.holdTicks, 0);
    EXPECT_TRUE (badge.isVisible());

    // The ninth fade tick leaves a sliver of opacity, so the badge is still visible and ticking.
    // The tenth reaches exactly 0, hides it and stops the timer.
    torvane::test::tick (badge, 9);
    EXPECT_GT (badge.alpha, 0.0f);
    EXPECT_LT (badge.alpha, 0.0001f);
    EXPECT_TRUE (badge.isVisible());
    EXPECT_TRUE (badge.isTimerRunning());

    torvane::test::tick (badge);
    EXPECT_EQ (badge.alpha, 0.0f);
    EXPECT_FALSE (badge.isVisible());
    EXPECT_FALSE (badge.isTimerRunning());
}

TEST (SizeBadge, AResizeWhileFadingRestartsTheHold)
{
    torvane::SizeBadge badge;
    badge.update ({ 0, 0, 760, 572 }, 1.0f, true);
    // 30 ticks use up the hold and four more go into the fade.
    torvane::test::tick (badge, 34);
    ASSERT_LT (badge.alpha, 1.0f);

    badge.update ({ 0, 0, 1140, 858 }, 1.5f, true);
    EXPECT_FLOAT_EQ (badge.alpha, 1.0f);
    EXPECT_EQ (badge.holdTicks, 30);
    EXPECT_EQ (badge.text, badgeText (150, 1140, 858));

    // An update that does not show moves and relabels the badge but leaves its
    // visibility and opacity alone.
    torvane::test::tick (badge, 33);
    const auto alpha = badge.alpha;
    badge.update ({ 0, 0, 570, 429 }, 0.75f, false);
    EXPECT_EQ (badge.alpha, alpha);
    EXPECT_EQ (badge.text, badgeText (75, 570, 429));
    EXPECT_TRUE (badge.isVisible());
}

TEST (ScaledEditor, ClicksOnTheBadgeReachThePanel)
{
    TinyProcessor processor;
    Editor editor (processor);
    // Component hit tests skip anything that is not visible, so the editor itself has to be shown
    // first.
    editor.setVisible (true);
    editor.setSize (1140, 858);
    ASSERT_TRUE (editor.badge.isVisible());

    const auto inBadge = editor.badge.getBounds().getCentre();
    EXPECT_EQ (editor.getComponentAt (inBadge), &editor.panel);
}

TEST (ScaledEditor, PanelIsDestroyedAfterTheLookAndFeelIsUnset)
{
    bool destroyedWithKitLook = true;

    {
        // The processor is declared before the editor and so outlives it. The inner scope ends
        // both before the flag is read.
        TinyProcessor processor;
        Editor editor (processor);
        editor.panel.destroyedWithKitLook = &destroyedWithKitLook;
    }

    EXPECT_FALSE (destroyedWithKitLook);
}

TEST (ScaledEditor, SnapshotShowsTheScaledPanelAndTheBadge)
{
    TinyProcessor processor;
    Editor editor (processor);
    editor.setSize (1140, 858);

    // A scale of 1 makes image pixels equal editor coordinates: (45, 45) is (30, 30) on the panel,
    // and (100, 85) falls in the accent block, which now spans 60 to 360 across and 60 to 120
    // down.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    torvane::test::saveArtefact (image, "scaled-editor-150");

    // The frame's background shows where the panel paints nothing.
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), Palette::background().getARGB());
    // The panel's surface and its accent block, scaled by 1.5.
    EXPECT_EQ (image.getPixelAt (45, 45).getARGB(), Palette::surface().getARGB());
    EXPECT_EQ (image.getPixelAt (100, 85).getARGB(), 0xFF5ABFF2u);
    // The badge's fill, just inside its left edge and below the text.
    const auto badge = editor.badge.getBounds();
    // The painted surface ends at 552 x 1.5 = 828 and the badge starts at 830, so the fill is seen
    // over the frame's background.
    EXPECT_EQ (image.getPixelAt (badge.getX() + 4, badge.getBottom() - 3).getARGB(), 0xFF424345u);
}
} // namespace
