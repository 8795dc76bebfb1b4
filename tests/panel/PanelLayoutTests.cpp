/*
 * Checks where the panel's controls sit, how they stack and what is painted between them, at the
 * design size of 760 by 572. The layout tests compare component bounds with a table and with
 * relations between neighbours, so widths that depend on measured text need no fixed numbers. The
 * painting tests draw into a recording canvas and query its fills and glyphs, or render the editor
 * to images and sample pixels. Tests that build an editor first release the fixture's own panel,
 * because both register listeners with the same processor and the counts would mix.
 */
#include "tests/panel/PanelTestSupport.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace veltra::panel::test
{
namespace
{

struct ChildRow
{
    const char* id;
    bool visible;
    juce::Rectangle<int> bounds; // empty: depends on measured text, checked separately
};

// Has to name each direct child except the tooltip window: the first test compares the child count
// with the table size plus one, so a control added to the panel fails it until a row is added
// here. The length menu and length field share one rectangle, with only the menu visible at first.
const ChildRow childTable[] = {
    { "logo", true, {} },
    { "infoButton", true, { 723, 24, 17, 17 } },
    { "layerTabs", true, { 0, 64, 472, 30 } },
    { "lengthMenu", true, { 20, 126, 120, 26 } },
    { "lengthField", false, { 20, 126, 120, 26 } },
    { "gridRow", true, {} },
    { "gridField", false, {} },
    { "startButton", true, {} },
    { "modeSwitch", true, {} },
    { "undoButton", true, {} },
    { "redoButton", true, {} },
    { "veltraView", true, { 20, 170, 720, 220 } },
    { "typeRow", true, { 29, 460, 252, 32 } },
    { "fillButton", true, { 74, 514, 56, 26 } },
    { "copyNextButton", true, { 144, 514, 92, 26 } },
    { "pluginMenu", true, { 300, 460, 180, 26 } },
    { "parameterMenu", true, { 300, 514, 180, 26 } },
    { "editButton", true, { 486, 460, 56, 26 } },
    { "mapButton", true, { 486, 514, 56, 26 } },
    { "minKnob", false, { 562, 460, 82, 82 } },
    { "maxKnob", false, { 648, 460, 82, 82 } },
    { "aboutPanel", false, { 0, 0, 760, 572 } },
};

// Searches direct children only and returns nullptr for an unknown ID, so a caller has to check
// the result before using it.
juce::Component* child (VeltraPanel& panel, const juce::String& id)
{
    for (auto* c : panel.getChildren())
        if (c->getComponentID() == id)
            return c;

    return nullptr;
}

using PanelLayout = PanelTest;

TEST_F (PanelLayout, EveryChildHasItsIdVisibilityAndBounds)
{
    EXPECT_EQ (panel->getWidth(), 760);
    EXPECT_EQ (panel->getHeight(), 572);
    EXPECT_EQ (panel->getNumChildComponents(), (int) std::size (childTable) + 1); // and the tooltip window

    for (const auto& row : childTable)
    {
        SCOPED_TRACE (row.id);
        auto* c = child (*panel, row.id);
        // The fatal form ends the test here, since the lines below dereference the pointer.
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->isVisible(), row.visible);

        if (! row.bounds.isEmpty())
        {
            EXPECT_EQ (c->getBounds(), row.bounds);
        }
    }

    // The about panel lies above every control when shown; only tooltips go over it.
    const auto aboutIndex = panel->getIndexOfChildComponent (&panel->aboutPanel);

    // The loop above has already asserted that each lookup succeeds. The table holds the about
    // panel itself, hence less-or-equal instead of less.
    for (const auto& row : childTable)
        EXPECT_LE (panel->getIndexOfChildComponent (child (*panel, row.id)), aboutIndex) << row.id;

    EXPECT_EQ (panel->tooltipWindow.getParentComponent(), panel.get());
}

TEST_F (PanelLayout, ControlRowSpansTheWidthWithThreeEqualGaps)
{
    const auto& p = *panel;
    EXPECT_EQ (p.lengthMenu.getX(), 20);
    EXPECT_EQ (p.modeSwitch.getRight(), 740);
    EXPECT_EQ (p.gridRow.getWidth(), 222);
    EXPECT_EQ (p.startButton.getWidth(), 110);

    // The menu, grid row and start button take 120 + 222 + 110 of the 720 pixels between x = 20
    // and x = 740. What the mode switch leaves over is split three ways, and rounding to whole
    // pixels may make one gap a pixel wider than another.
    const int gaps[] = { p.gridRow.getX() - p.lengthMenu.getRight(), p.startButton.getX() - p.gridRow.getRight(),
                         p.modeSwitch.getX() - p.startButton.getRight() };

    for (const auto gap : gaps)
    {
        EXPECT_GT (gap, 0);
        EXPECT_NEAR (gap, gaps[0], 1);
    }

    // Separators sit at the integer midpoint of their gap. The menu ends at 140, so a grid row
    // starting at 157, for example, would give 297 / 2 = 148.
    EXPECT_EQ (p.separatorX[0], (p.lengthMenu.getRight() + p.gridRow.getX()) / 2);
    EXPECT_EQ (p.separatorX[1], (p.gridRow.getRight() + p.startButton.getX()) / 2);
    EXPECT_EQ (p.separatorX[2], (p.startButton.getRight() + p.modeSwitch.getX()) / 2);
    EXPECT_EQ (p.gridField.getBounds(), p.gridRow.getBounds());

    for (auto* c : std::initializer_list<const juce::Component*>{ &p.gridRow, &p.startButton, &p.modeSwitch })
    {
        EXPECT_EQ (c->getY(), 126);
        EXPECT_EQ (c->getHeight(), 26);
    }

    EXPECT_EQ (p.logo.getBounds().getTopLeft(), juce::Point<int> (20, 17));
    EXPECT_EQ (p.logo.getHeight(), 32);
    // The width comes from the aspect ratio and a height slightly below the component's own 32
    // pixels, so using getHeight() here would give a different result.
    EXPECT_EQ (p.logo.getWidth(), juce::roundToInt (p.logo.aspectRatio() * 31.680002f));
    EXPECT_GT (p.logo.getWidth(), 0);
}

TEST_F (PanelLayout, ArrowsSitLeftOfTheTransportTextAndMoveWithIt)
{
    EXPECT_EQ (panel->transportText, juce::String::fromUTF8 ("120 BPM \xc2\xb7 4/4"));
    // Measures the current text on each call, so the same lambda gives the old width before the
    // tick and the new one after it. Its font and size have to match those the layout measures
    // with.
    const auto width = [this]
    { return juce::roundToInt (torvane::Fonts::regular (12.5f).getStringWidthFloat (panel->transportText)); };

    // Both arrows are 24 pixels wide and 4 apart. For a text 80 pixels wide, redo would span 624
    // to 648 and undo 596 to 620.
    EXPECT_EQ (panel->redoButton.getBounds(), juce::Rectangle<int> (704 - width(), 67, 24, 24));
    EXPECT_EQ (panel->undoButton.getBounds(), juce::Rectangle<int> (676 - width(), 67, 24, 24));
    const auto before = panel->redoButton.getX();

    processor.bpm = 120.5;
    processor.numerator = 12;
    // The new tempo and numerator reach the text and the arrow positions through this tick. The
    // longer text pushes both arrows to the left.
    torvane::test::tick (*panel);

    EXPECT_EQ (panel->transportText, juce::String::fromUTF8 ("120.5 BPM \xc2\xb7 12/4"));
    EXPECT_LT (panel->redoButton.getX(), before);
    EXPECT_EQ (panel->redoButton.getRight(), 728 - width());
    EXPECT_EQ (panel->undoButton.getRight(), panel->redoButton.getX() - 4);
}

TEST_F (PanelLayout, EditorFrameHoldsThePanelAtDesignSize)
{
    panel.reset();
    VeltraEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 572);
    EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (0, 0, 760, 572));
    EXPECT_TRUE (editor.panel.onResetSize != nullptr);

    // One and a half times the design size in both directions. The panel keeps its own width of
    // 760, so the layout inside it is not recomputed for the larger frame.
    editor.setSize (1140, 858);
    EXPECT_EQ (editor.panel.getWidth(), 760);

    // A double click on the logo takes the editor back to the design width.
    editor.panel.logo.onDoubleClick();
    EXPECT_EQ (editor.getWidth(), 760);

    // A closed editor leaves the processor without a dangling listener.
    EXPECT_EQ (processor.listeners.size(), 2); // the panel and its pattern view
}

TEST_F (PanelLayout, ProcessorCreatesThisEditor)
{
    // With the fixture's panel gone, the listeners counted below belong to the created editor
    // alone.
    panel.reset();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<VeltraEditor*> (editor.get()), nullptr);
    EXPECT_EQ (processor.listeners.size(), 2);
    editor.reset();
    EXPECT_EQ (processor.listeners.size(), 0);
}

TEST_F (PanelLayout, ListenerComesAndGoesWithThePanel)
{
    EXPECT_EQ (processor.listeners.size(), 2); // the panel and its pattern view
    panel.reset();
    EXPECT_EQ (processor.listeners.size(), 0);
    processor.notifyHosted(); // must not reach a destroyed panel
}

//==============================================================================
using PanelPainting = PanelTest;

// Picks the underline segments out of the recorded fills: surface-coloured rectangles one pixel
// high at y = 93, the last pixel row of the tabs, which span 64 to 94. Empty rectangles are
// dropped, so a zero-width segment beside the first tab would not count.
std::vector<juce::Rectangle<float>> underline (const torvane::test::RecordingRenderer& renderer)
{
    std::vector<juce::Rectangle<float>> found;

    for (const auto& fill : renderer.fills)
        if (fill.kind == torvane::test::RecordingRenderer::Fill::rectangle && fill.colour == torvane::Palette::surface()
            && fill.bounds.getY() == 93.0f && fill.bounds.getHeight() == 1.0f && ! fill.bounds.isEmpty())
            found.push_back (fill.bounds);

    return found;
}

TEST_F (PanelPainting, TabUnderlineLeavesAGapUnderTheCurrentTab)
{
    {
        torvane::test::Canvas canvas (760, 572);
        panel->paint (canvas.g);
        // The tabs repeat every 472 / 4 = 118 pixels and the gap is 116 wide. For the first tab it
        // covers 0 to 116, leaving one segment of 760 - 116 = 644.
        const std::vector<juce::Rectangle<float>> expected{ { 116.0f, 93.0f, 644.0f, 1.0f } };
        EXPECT_EQ (underline (canvas.renderer), expected);
    }

    processor.setCurrentLayer (3);
    torvane::test::Canvas canvas (760, 572);
    panel->paint (canvas.g);
    // The fourth tab starts at 3 * 118 = 354 and its gap ends at 470, so the line splits into a
    // left part of 354 and a right part of 290 pixels.
    const std::vector<juce::Rectangle<float>> expected{ { 0.0f, 93.0f, 354.0f, 1.0f },
                                                        { 470.0f, 93.0f, 290.0f, 1.0f } };
    EXPECT_EQ (underline (canvas.renderer), expected);
}

TEST_F (PanelPainting, HintTurnsIntoTheErrorTextAndKnobLabelsFollowTheKnobs)
{
    // Paints the panel afresh on each call, so it sees the current state, and counts the glyphs of
    // one colour whose top left corner lies in the area.
    const auto glyphsIn = [this] (juce::Colour colour, juce::Rectangle<float> area)
    {
        torvane::test::Canvas canvas (760, 572);
        panel->paint (canvas.g);
        int count = 0;

        for (const auto& glyph : canvas.renderer.glyphsIn (colour))
            count += area.contains (glyph.bounds.getPosition()) ? 1 : 0;

        return count;
    };

    // The hint shares its place with the knobs, which start at y = 460, while their labels are
    // painted in the strip just above. Exactly one of hint and knobs should therefore show.
    const juce::Rectangle<float> hintArea (562.0f, 466.0f, 168.0f, 44.0f);
    const juce::Rectangle<float> knobLabels (556.0f, 443.0f, 180.0f, 15.0f);

    EXPECT_GT (glyphsIn (torvane::Palette::muted(), hintArea), 20);
    EXPECT_EQ (glyphsIn (torvane::Palette::text(), hintArea), 0);

    // Loading the synth first means the failed choice that follows leaves a plug-in to pick a
    // target from once the error is dismissed.
    loadSynth();
    processor.selectBundle (juce::File (veltra::fixture::emptyBundle.path));
    ASSERT_TRUE (processor.errorShown);
    EXPECT_GT (glyphsIn (torvane::Palette::text(), hintArea), 5);

    processor.dismissError();
    processor.setTargetIndex (parameterNamed ("Cutoff"));
    ASSERT_TRUE (panel->minKnob.isVisible());
    EXPECT_EQ (glyphsIn (torvane::Palette::muted(), hintArea), 0);
    EXPECT_EQ (glyphsIn (torvane::Palette::muted(), knobLabels), 6); // "MIN", "MAX"
}

TEST_F (PanelPainting, SnapshotsOfTheEditor)
{
    panel.reset();
    VeltraEditor editor (processor);
    auto& p = editor.panel;
    const auto snapshot = [&editor] (const char* name)
    {
        // Taken from the editor, not the panel, so the image includes the frame and the child
        // components that the paint tests above leave out.
        auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        EXPECT_TRUE (savePanelArtefact (image, name).existsAsFile());
        return image;
    };

    // The brightest pixel in the knob area's hint, which reads muted unless it reports a failure.
    const auto brightestHint = [] (const juce::Image& image)
    {
        auto brightest = 0.0f;

        // Scans the same 168 by 44 area as the hint test. The maximum is used because thin,
        // smoothed text covers few pixels fully and an average would mostly measure background.
        for (int y = 466; y < 510; ++y)
            for (int x = 562; x < 730; ++x)
                brightest = std::max (brightest, image.getPixelAt (x, y).getPerceivedBrightness());

        return brightest;
    };

    const auto empty = snapshot ("panel-empty");
    ASSERT_EQ (empty.getWidth(), 760);
    EXPECT_EQ (empty.getPixelAt (3, 3), torvane::Palette::background());
    EXPECT_EQ (empty.getPixelAt (745, 398), torvane::Palette::background());
    EXPECT_EQ (empty.getPixelAt (400, 93), torvane::Palette::surface());   // the tab underline
    EXPECT_EQ (empty.getPixelAt (50, 93), torvane::Palette::background()); // its gap under the first tab
    // x = 290 lies between the type row, which ends at 281, and the plugin menu, which starts at
    // 300.
    EXPECT_EQ (empty.getPixelAt (290, 480), torvane::Palette::surface());  // the divider of the lower sections
    EXPECT_EQ (empty.getPixelAt (p.separatorX[1], 140), torvane::Palette::surface());
    const auto mutedHint = brightestHint (empty);
    EXPECT_GT (mutedHint, torvane::Palette::background().getPerceivedBrightness() + 0.1f) << "the hint is drawn";
    // Smoothed edges blend towards the background, so no pixel should exceed the muted colour. The
    // small allowance absorbs rounding to 8-bit channels.
    EXPECT_LE (mutedHint, torvane::Palette::muted().getPerceivedBrightness() + 0.01f);

    loadSynth();
    processor.setTargetIndex (parameterNamed ("Cutoff"));
    processor.setSelection ({ 1, 3 });
    processor.bpm = 98.5;
    torvane::test::tick (p);
    ASSERT_TRUE (p.minKnob.isVisible());
    const auto loaded = snapshot ("panel-loaded");
    EXPECT_EQ (loaded.getPixelAt (3, 3), torvane::Palette::background());
    EXPECT_EQ (loaded.getPixelAt (290, 480), torvane::Palette::surface());

    // A failed choice hides the knobs even though a target was set, which frees the area for the
    // error text that is measured next.
    processor.selectBundle (juce::File (veltra::fixture::notABundle.path));
    const auto error = snapshot ("panel-error");
    ASSERT_FALSE (p.minKnob.isVisible());
    EXPECT_GT (brightestHint (error), torvane::Palette::muted().getPerceivedBrightness() + 0.1f)
        << "a failure reads in the brighter text colour";
}

} // namespace
} // namespace veltra::panel::test
