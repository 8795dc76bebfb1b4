/*
 * Sends made-up mouse and key events straight to the editor's small widgets and checks what they
 * hit, light, repaint and report. Rows, tabs and the switch only report a wish through their
 * callback; their own state changes when a setter is called, so the tests check the two apart.
 * Hover fades are advanced by hand with tick, and their target and amount are read directly.
 * RepaintWatch counts from one take to the next, which is why some takes only discard what the
 * setup caused. Tests that need a real window skip themselves when there is no display.
 */
#include "WidgetTestSupport.h"
#include "tests/kit/KitTestSupport.h"

#include "editor/ArrowButton.h"
#include "editor/LayerTabs.h"
#include "editor/MenuButton.h"
#include "editor/NumberField.h"
#include "editor/PlayModeSwitch.h"
#include "editor/SegmentRow.h"
#include "editor/StartButton.h"

#include <gtest/gtest.h>

namespace
{
using torvane::test::mouseAt;
using torvane::test::tick;
using veltra::test::RepaintWatch;

// Reads where each fade is heading, not how far it has come, so the result is right straight after
// a mouse event, before a tick.
std::vector<bool> litFades (const std::vector<std::unique_ptr<torvane::HoverFade>>& fades)
{
    std::vector<bool> result;

    for (auto& f : fades)
        result.push_back (f->targetOn);

    return result;
}

//==============================================================================
TEST (SegmentRow, HitsSegmentsButNotGapsOrOutside)
{
    SegmentRow row;
    row.setBounds (0, 0, 93, 20); // four segments: sw = (93 - 9) / 4 = 21
    row.setLabels ({ "1", "2", "4", "8" });

    // The 9 in the width sum is three gaps of 3, so segments start every 24 pixels: 0, 24, 48 and
    // 72. A segment owns its left and top edge but not its right and bottom one: 20.9 is still
    // segment 0, 21.0 to 23.9 is gap, 24.0 is segment 1, and 93.0 is already outside.
    const struct
    {
        float x, y;
        int expected;
    } cases[] = { { 0.0f, 0.0f, 0 },    { 20.9f, 10.0f, 0 }, { 21.0f, 10.0f, -1 }, { 23.9f, 10.0f, -1 },
                  { 24.0f, 10.0f, 1 },  { 92.9f, 19.9f, 3 }, { 93.0f, 10.0f, -1 }, { -0.1f, 10.0f, -1 },
                  { 10.0f, -0.1f, -1 }, { 10.0f, 20.0f, -1 } };

    for (auto& c : cases)
        EXPECT_EQ (row.segmentAt ({ c.x, c.y }), c.expected) << c.x << ", " << c.y;

    // A single label leaves no gaps to subtract, so its segment takes the full 93 pixels.
    row.setLabels ({ "only" });
    EXPECT_EQ (row.segmentBounds (0), juce::Rectangle<float> (0.0f, 0.0f, 93.0f, 20.0f));
    EXPECT_EQ (row.segmentAt ({ 92.5f, 5.0f }), 0);

    // With no labels there is nothing to divide the width by, and a point inside the bounds still
    // hits nothing.
    row.setLabels ({});
    EXPECT_EQ (row.segmentAt ({ 10.0f, 10.0f }), -1);
}

// A press passes on the index and leaves the selection to the owner, which has to answer with
// setSelected. The selected segment is reported as well, unlike the current tab in LayerTabs. At
// 30 the press is in segment 1 (24 to 45), at 22 in a gap, at 80 in segment 3 (72 to 93).
TEST (SegmentRow, PressReportsTheSegmentWithoutSelectingIt)
{
    SegmentRow row;
    row.setBounds (0, 0, 93, 20);
    std::vector<int> reports;

    // Without labels the row ignores the mouse altogether.
    row.onSelect = [&reports] (int i) { reports.push_back (i); };
    row.mouseDown (mouseAt (row, { 10.0f, 10.0f }));
    row.mouseMove (mouseAt (row, { 10.0f, 10.0f }));
    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (row.hovered, -1);

    row.setLabels ({ "1", "2", "4", "8" });
    row.setSelected (1);

    row.mouseDown (mouseAt (row, { 30.0f, 10.0f })); // the selected one, again
    row.mouseDown (mouseAt (row, { 22.0f, 10.0f })); // gap
    row.mouseDown (mouseAt (row, { 80.0f, 10.0f }));
    EXPECT_EQ (reports, (std::vector<int>{ 1, 3 }));
    EXPECT_EQ (row.selected, 1);

    // Calling an empty std::function throws, so this press passes only if the row checks the
    // callback first.
    row.onSelect = nullptr;
    row.mouseDown (mouseAt (row, { 80.0f, 10.0f }));
}

// At most one fade is lit at a time, and a gap counts as leaving the segment even though the
// pointer is still within the row.
TEST (SegmentRow, HoverLightsOnlyTheSegmentUnderThePointer)
{
    SegmentRow row;
    row.setBounds (0, 0, 93, 20);
    row.setLabels ({ "1", "2", "4", "8" });

    row.mouseMove (mouseAt (row, { 30.0f, 10.0f }));
    EXPECT_EQ (row.hovered, 1);
    EXPECT_EQ (litFades (row.fades), (std::vector<bool>{ false, true, false, false }));
    EXPECT_TRUE (row.fades[1]->isTimerRunning());

    // A few ticks give the fade an amount, so that a restart by the next move would show.
    tick (*row.fades[1], 3);
    const auto amount = row.fades[1]->amount;
    row.mouseMove (mouseAt (row, { 31.0f, 10.0f })); // same segment: the fade runs on undisturbed
    EXPECT_EQ (row.fades[1]->amount, amount);

    row.mouseMove (mouseAt (row, { 22.0f, 10.0f }));
    EXPECT_EQ (row.hovered, -1);
    EXPECT_EQ (litFades (row.fades), (std::vector<bool> (4, false)));

    // Segment 3 is lit first, so that leaving the row has a hover to clear.
    row.mouseMove (mouseAt (row, { 80.0f, 10.0f }));
    row.mouseExit (mouseAt (row, { 200.0f, 10.0f }));
    EXPECT_EQ (row.hovered, -1);
    EXPECT_EQ (litFades (row.fades), (std::vector<bool> (4, false)));
}

// Covers what survives a setter call. Equal labels change nothing, different ones rebuild the
// fades, and the selection is kept as long as its index still exists.
TEST (SegmentRow, SettersChangeOnlyWhatDiffers)
{
    SegmentRow row;
    row.setBounds (0, 0, 93, 20);
    RepaintWatch repaints (row);

    row.setLabels ({ "1", "2", "4", "8" });
    EXPECT_EQ (repaints.take(), 1);
    row.setSelected (3);
    row.mouseMove (mouseAt (row, { 30.0f, 10.0f }));
    // Kept only to compare addresses. It must not be used once the labels differ, since the
    // rebuild replaces the fades.
    auto* hoveredFade = row.fades[1].get();
    repaints.take();

    // The same labels keep the hover and the fades, and paint nothing.
    row.setLabels ({ "1", "2", "4", "8" });
    EXPECT_EQ (repaints.take(), 0);
    EXPECT_EQ (row.hovered, 1);
    EXPECT_EQ (row.fades[1].get(), hoveredFade);

    // Case counts: other labels rebuild the fades and drop the hover.
    row.setLabels ({ "1", "2", "4", "16" });
    EXPECT_EQ (repaints.take(), 1);
    EXPECT_EQ (row.hovered, -1);
    EXPECT_EQ (row.fades.size(), 4u);
    EXPECT_FALSE (row.fades[1]->targetOn);
    EXPECT_EQ (row.selected, 3);

    row.setLabels ({ "1", "2", "4", "16", "32" }); // growing keeps the selection
    EXPECT_EQ (row.selected, 3);
    row.setLabels ({ "1", "2", "4" }); // shrinking below it clears it
    EXPECT_EQ (row.selected, -1);
    EXPECT_EQ (row.fades.size(), 3u);
    repaints.take();

    // Three labels are left, so 0 to 2 are valid and other indices become -1. The rows build on
    // one another: 3 clears the selection and repaints once, then -5 also ends at -1, which is no
    // change and paints nothing.
    const struct
    {
        int index, expected, repaints;
    } selections[] = { { 2, 2, 1 }, { 2, 2, 0 }, { 3, -1, 1 }, { -5, -1, 0 }, { 0, 0, 1 }, { -1, -1, 1 } };

    for (auto& s : selections)
    {
        row.setSelected (s.index);
        EXPECT_EQ (row.selected, s.expected) << s.index;
        EXPECT_EQ (repaints.take(), s.repaints) << s.index;
    }
}

//==============================================================================
// "Inside" is juce::Component::contains, which answers only for a component
// that is really on screen: these click tests need a window.
TEST (MenuButton, ClicksOnlyWhenInsideEnabledAndUnlocked)
{
    if (!torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component parent;
    MenuButton button;
    parent.setBounds (0, 0, 300, 100);
    button.setBounds (0, 0, 200, 26);
    parent.addAndMakeVisible (button);
    // Declared after the components, so it is destroyed before them.
    torvane::test::DesktopHarness harness (parent);

    // Dimmed text is only a look and still clicks, while a lock or a disabled parent stops the
    // click. The button is 200 wide, so x = 199.4 is inside and 200.0 is not.
    const struct
    {
        bool parentEnabled, locked, dim;
        juce::Point<float> at;
        bool fires;
    } cases[] = {
        { true, false, false, { 100.0f, 13.0f }, true },   { true, false, true, { 100.0f, 13.0f }, true },
        { true, false, false, { 199.4f, 25.4f }, true },   { true, false, false, { 200.0f, 13.0f }, false },
        { true, false, false, { 100.0f, -1.0f }, false },  { true, true, false, { 100.0f, 13.0f }, false },
        { false, false, false, { 100.0f, 13.0f }, false },
    };

    for (auto& c : cases)
    {
        int clicks = 0;
        // Set anew in each round because it refers to that round's own counter.
        button.onClick = [&clicks] { ++clicks; };
        parent.setEnabled (c.parentEnabled);
        button.setLocked (c.locked);
        button.setText ("Cutoff", c.dim);

        // The release alone makes the click; no press has to come before it.
        button.mouseUp (mouseAt (button, c.at));
        EXPECT_EQ (clicks, c.fires ? 1 : 0)
            << c.at.toString() << " locked " << c.locked << " enabled " << c.parentEnabled;
    }
}

// Locking ends a hover at once instead of letting it fade out: target off, amount zero, timer
// stopped, normal cursor. Until the button is unlocked, entering it lights nothing.
TEST (MenuButton, LockedButtonTakesNoHoverAndResetsItsFade)
{
    MenuButton button;
    button.setBounds (0, 0, 200, 26);
    RepaintWatch repaints (button);

    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));
    // The fade must have come some way first, or the reset checked below would prove nothing.
    tick (button.fade, 4);
    ASSERT_GT (button.fade.amount, 0.0f);
    repaints.take();

    button.setLocked (true);
    EXPECT_FALSE (button.fade.targetOn);
    EXPECT_EQ (button.fade.amount, 0.0f);
    EXPECT_FALSE (button.fade.isTimerRunning());
    EXPECT_GE (repaints.take(), 1);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));
    EXPECT_FALSE (button.fade.targetOn);

    button.setLocked (true);
    EXPECT_EQ (repaints.take(), 0);

    button.setLocked (false);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));
    EXPECT_TRUE (button.fade.targetOn);
    button.mouseExit (mouseAt (button, { 500.0f, 5.0f }));
    EXPECT_FALSE (button.fade.targetOn);

    // Being disabled is separate from being locked. The button is unlocked here and still refuses
    // the hover.
    button.setEnabled (false);
    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));
    EXPECT_FALSE (button.fade.targetOn);
}

// A new button has empty text and is not dim, so the first call is no change. After that the text
// and the dim flag each count as a change on their own.
TEST (MenuButton, SetTextRepaintsOnlyOnAChange)
{
    MenuButton button;
    button.setBounds (0, 0, 200, 26);
    RepaintWatch repaints (button);

    button.setText ({}, false);
    EXPECT_EQ (repaints.take(), 0);
    button.setText ("1 bar", false);
    EXPECT_EQ (repaints.take(), 1);
    button.setText ("1 bar", true);
    EXPECT_EQ (repaints.take(), 1);
    EXPECT_TRUE (button.dim);
    button.setText ("1 bar", true);
    EXPECT_EQ (repaints.take(), 0);
}

//==============================================================================
TEST (LayerTabs, HitsTabsAtTheirPitch)
{
    // Four tabs share 470 pixels with 2 between them: (470 - 6) / 4 = 116 wide, so one starts
    // every 118. That puts 116.0 and 117.9 in the first gap and 118.0 on tab 1. Before setTabs
    // there is no tab to hit.
    LayerTabs tabs;
    tabs.setBounds (0, 0, 470, 28);
    EXPECT_EQ (tabs.tabAt ({ 10.0f, 10.0f }), -1);

    tabs.setTabs ({ "A", "B", "C", "D" }, { true, false, true, false }, 0);

    const struct
    {
        float x, y;
        int expected;
    } cases[] = { { 0.0f, 0.0f, 0 },     { 115.9f, 10.0f, 0 }, { 116.0f, 10.0f, -1 },
                  { 117.9f, 10.0f, -1 }, { 118.0f, 10.0f, 1 }, { 469.9f, 27.9f, 3 },
                  { 470.0f, 10.0f, -1 }, { 50.0f, 28.0f, -1 }, { 50.0f, -0.5f, -1 } };

    for (auto& c : cases)
        EXPECT_EQ (tabs.tabAt ({ c.x, c.y }), c.expected) << c.x << ", " << c.y;
}

// At 250 the press is on tab 2 (236 to 352), which is current and stays silent. 10 is tab 0, 117
// is a gap and 400 is tab 3. The current tab remains 2, because the owner has to confirm a switch
// through setTabs.
TEST (LayerTabs, PressReportsOtherTabsOnly)
{
    LayerTabs tabs;
    tabs.setBounds (0, 0, 470, 28);
    tabs.setTabs ({ "A", "B", "C", "D" }, {}, 2);
    std::vector<int> reports;
    tabs.onSelect = [&reports] (int i) { reports.push_back (i); };

    for (auto x : { 250.0f, 10.0f, 117.0f, 400.0f })
        tabs.mouseDown (mouseAt (tabs, { x, 10.0f }));

    EXPECT_EQ (reports, (std::vector<int>{ 0, 3 }));
    EXPECT_EQ (tabs.current, 2);
}

TEST (LayerTabs, CurrentTabNeverLightsAndIsResetWhenMadeCurrent)
{
    LayerTabs tabs;
    tabs.setBounds (0, 0, 470, 28);
    RepaintWatch repaints (tabs);
    tabs.setTabs ({ "A", "B", "C", "D" }, { true, true, false, false }, 0);
    EXPECT_GE (repaints.take(), 1);

    tabs.mouseMove (mouseAt (tabs, { 10.0f, 10.0f }));
    EXPECT_EQ (litFades (tabs.fades), (std::vector<bool> (4, false)));

    tabs.mouseMove (mouseAt (tabs, { 130.0f, 10.0f }));
    EXPECT_EQ (litFades (tabs.fades), (std::vector<bool>{ false, true, false, false }));
    // Gives the fade an amount, so that the reset to zero on becoming current can be seen.
    tick (*tabs.fades[1], 5);
    auto* fadeOne = tabs.fades[1].get();

    // Tab 1 becomes current under the resting pointer: unlit at once, same fades.
    tabs.setTabs ({ "A", "B", "C", "D" }, { true, true, false, false }, 1);
    EXPECT_EQ (tabs.fades[1].get(), fadeOne);
    EXPECT_FALSE (fadeOne->targetOn);
    EXPECT_EQ (fadeOne->amount, 0.0f);
    EXPECT_FALSE (fadeOne->isTimerRunning());
    EXPECT_GE (repaints.take(), 1);

    tabs.setTabs ({ "A", "B", "C", "D" }, { true, true, false, false }, 1);
    EXPECT_EQ (repaints.take(), 0);

    // Only a flag differs here. That needs a repaint, but the number of tabs is the same, so the
    // fades stay.
    tabs.setTabs ({ "A", "B", "C", "D" }, { true, true, true, false }, 1);
    EXPECT_GE (repaints.take(), 1);
    EXPECT_EQ (tabs.fades[1].get(), fadeOne);

    tabs.mouseMove (mouseAt (tabs, { 300.0f, 10.0f }));
    EXPECT_EQ (litFades (tabs.fades), (std::vector<bool>{ false, false, true, false }));
    tabs.mouseExit (mouseAt (tabs, { 300.0f, 100.0f }));
    EXPECT_EQ (litFades (tabs.fades), (std::vector<bool> (4, false)));

    // Another count rebuilds the fades; a current tab beyond them is left alone.
    tabs.setTabs ({ "A", "B" }, { true, true }, 3);
    EXPECT_EQ (tabs.fades.size(), 2u);
    EXPECT_EQ (tabs.current, 3);
}

//==============================================================================
TEST (StartButtonAndSwitch, ReleaseOutsideReportsNothing)
{
    StartButton start;
    PlayModeSwitch mode;
    start.setBounds (0, 0, 80, 24);
    mode.setBounds (0, 0, 80, 24);
    int clicks = 0;
    std::vector<bool> wanted;
    start.onClick = [&clicks] { ++clicks; };
    mode.onChange = [&wanted] (bool b) { wanted.push_back (b); };

    // The same points go to both widgets, which have equal bounds. The results fit positions
    // rounded to whole pixels: -0.4 becomes 0 and counts as inside, 79.4 becomes 79, while -1.0
    // and 80.0 are outside. The hits in SegmentRow are finer, where -0.1 already misses.
    const struct
    {
        juce::Point<float> at;
        bool fires;
    } cases[] = { { { 0.0f, 0.0f }, true },   { { 79.4f, 23.4f }, true },  { { 80.0f, 10.0f }, false },
                  { { -0.4f, 10.0f }, true }, { { -1.0f, 10.0f }, false }, { { 10.0f, 24.0f }, false } };

    for (auto& c : cases)
    {
        // The counter runs on through the rows, so each one is judged by the difference.
        const auto before = clicks;
        start.mouseUp (mouseAt (start, c.at));
        mode.mouseUp (mouseAt (mode, c.at));
        EXPECT_EQ (clicks - before, c.fires ? 1 : 0) << c.at.toString();
    }

    // The switch is checked only here: it must have reported as often as the button was clicked,
    // three times in all.
    EXPECT_EQ (wanted.size(), (size_t) clicks);
}

// The second release of a double-click is not held back, so onClick has run twice by the time
// onDoubleClick comes. Whatever the double-click does has to be right after those two clicks.
TEST (StartButton, DoubleClickComesAfterItsTwoClicks)
{
    StartButton start;
    start.setBounds (0, 0, 80, 24);
    juce::StringArray log;
    start.onClick = [&log] { log.add ("click"); };
    start.onDoubleClick = [&log] { log.add ("double"); };

    start.mouseUp (mouseAt (start, { 10.0f, 10.0f }));
    start.mouseUp (mouseAt (start, { 10.0f, 10.0f }, {}, 2));
    start.mouseDoubleClick (mouseAt (start, { 10.0f, 10.0f }, {}, 2));
    EXPECT_EQ (log, juce::StringArray ({ "click", "click", "double" }));

    EXPECT_EQ (start.getTooltip(), juce::String (juce::CharPointer_UTF8 (
                                       "Click: start at Live's cursor \xc2\xb7 Double-click: back to 1.1.1")));

    // The watch starts here, so the single repaint counted belongs to the first setText; the
    // second brings the same text.
    RepaintWatch repaints (start);
    start.setText ("1.1.1");
    start.setText ("1.1.1");
    EXPECT_EQ (repaints.take(), 1);

    start.mouseEnter (mouseAt (start, { 1.0f, 1.0f }));
    EXPECT_TRUE (start.fade.targetOn);
    start.mouseExit (mouseAt (start, { 100.0f, 1.0f }));
    EXPECT_FALSE (start.fade.targetOn);
}

// The switch reports the opposite of its current state but does not flip itself. Two releases in a
// row therefore both ask for true, and it asks for false only after the owner has called
// setOneShot (true).
TEST (PlayModeSwitch, ReportsTheOppositeAndWaitsForItsOwner)
{
    PlayModeSwitch mode;
    mode.setBounds (0, 0, 160, 24);
    RepaintWatch repaints (mode);
    std::vector<bool> wanted;
    mode.onChange = [&wanted] (bool b) { wanted.push_back (b); };

    mode.mouseUp (mouseAt (mode, { 80.0f, 12.0f }));
    mode.mouseUp (mouseAt (mode, { 80.0f, 12.0f }));
    EXPECT_EQ (wanted, (std::vector<bool>{ true, true }));
    EXPECT_FALSE (mode.oneShot);
    EXPECT_EQ (repaints.take(), 0);

    mode.setOneShot (true);
    EXPECT_EQ (repaints.take(), 1);
    mode.setOneShot (true);
    EXPECT_EQ (repaints.take(), 0);
    mode.mouseUp (mouseAt (mode, { 80.0f, 12.0f }));
    EXPECT_EQ (wanted.back(), false);
}

//==============================================================================
TEST (ArrowButton, ClicksOnlyWhileEnabled)
{
    if (!torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component parent;
    ArrowButton undo (false);
    parent.setBounds (0, 0, 100, 100);
    undo.setBounds (0, 0, 24, 24);
    parent.addAndMakeVisible (undo);
    torvane::test::DesktopHarness harness (parent);
    int clicks = 0;
    undo.onClick = [&clicks] { ++clicks; };

    // The first release is inside. The second is at x = 24, just past the 24 pixel width, and must
    // not count.
    undo.mouseUp (mouseAt (undo, { 12.0f, 12.0f }));
    undo.mouseUp (mouseAt (undo, { 24.0f, 12.0f }));
    EXPECT_EQ (clicks, 1);

    parent.setEnabled (false);
    undo.mouseUp (mouseAt (undo, { 12.0f, 12.0f }));
    EXPECT_EQ (clicks, 1);
}

// A change of enablement clears the hover at once, whether it comes from the parent or from the
// button itself. While disabled the button takes no new hover, and once enabled it lights again
// when the pointer enters.
TEST (ArrowButton, EnablementChangeResetsTheHover)
{
    juce::Component parent;
    ArrowButton undo (false);
    parent.setBounds (0, 0, 100, 100);
    undo.setBounds (0, 0, 24, 24);
    parent.addAndMakeVisible (undo);

    undo.mouseEnter (mouseAt (undo, { 12.0f, 12.0f }));
    tick (undo.fade, 4);
    ASSERT_TRUE (undo.fade.targetOn);

    // Disabling through the parent reaches the button too.
    parent.setEnabled (false);
    EXPECT_FALSE (undo.fade.targetOn);
    EXPECT_EQ (undo.fade.amount, 0.0f);
    EXPECT_FALSE (undo.fade.isTimerRunning());

    undo.mouseEnter (mouseAt (undo, { 12.0f, 12.0f }));
    EXPECT_FALSE (undo.fade.targetOn);

    parent.setEnabled (true);
    undo.mouseEnter (mouseAt (undo, { 12.0f, 12.0f }));
    EXPECT_TRUE (undo.fade.targetOn);
    tick (undo.fade, 2);
    undo.setEnabled (false);
    EXPECT_EQ (undo.fade.amount, 0.0f);
    undo.mouseExit (mouseAt (undo, { 50.0f, 12.0f }));
    EXPECT_FALSE (undo.fade.targetOn);
}

//==============================================================================
struct NumberFieldFixture : ::testing::Test
{
    // Both callbacks write to one log, so a test sees the order and the number of reports as well
    // as their text.
    NumberFieldFixture()
    {
        field.setBounds (0, 0, 100, 26);
        field.onCommit = [this] (const juce::String& t) { log.add ("commit:" + t); };
        field.onCancel = [this] { log.add ("cancel"); };
    }

    // Hands the keys straight to the inner editor, so neither a window nor keyboard focus is
    // needed.
    void type (const juce::String& keys)
    {
        for (auto c : keys)
            field.editor.keyPressed (juce::KeyPress ((int) c, {}, c));
    }

    NumberField field{ "bars" };
    juce::StringArray log;
};

// The editor is visible from the start inside a hidden field, so begin only has to show the field.
// It also highlights the old number, which the first typed digit then replaces. From "1a2 -x34.5"
// the letters, spaces, sign and dot are dropped, 1, 2 and 3 fill the three places, and 4 and 5 are
// refused.
TEST_F (NumberFieldFixture, AcceptsAtMostThreeDigits)
{
    EXPECT_FALSE (field.isVisible());
    EXPECT_TRUE (field.editor.isVisible());
    EXPECT_EQ (field.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::IBeamCursor));

    field.begin (16);
    EXPECT_TRUE (field.isVisible());
    EXPECT_TRUE (field.editing);
    EXPECT_EQ (field.editor.getText(), "16");
    EXPECT_EQ (field.editor.getHighlightedText(), "16");

    type ("1a2 -x34.5");
    EXPECT_EQ (field.editor.getText(), "123");
}

// One edit gives one report, by Return, Escape or loss of focus. An empty text is committed as it
// is, so the receiver of onCommit has to cope with an empty string.
TEST_F (NumberFieldFixture, ReturnCommitsEscapeCancelsAndEachReportsOnce)
{
    const struct
    {
        juce::String typed;
        int key;
        juce::String report;
    } cases[] = { { "42", juce::KeyPress::returnKey, "commit:42" },
                  { "", juce::KeyPress::returnKey, "commit:" },
                  { "7", juce::KeyPress::escapeKey, "cancel" } };

    for (auto& c : cases)
    {
        log.clear();
        field.begin (8);
        // The whole number is highlighted after begin, so one backspace empties the field. The
        // case that types nothing depends on this.
        field.editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        type (c.typed);
        field.editor.keyPressed (juce::KeyPress (c.key));
        veltra::test::pump();

        // The focus loss that hiding brings must not report again.
        if (field.editor.onFocusLost)
            field.editor.onFocusLost();

        EXPECT_EQ (log, juce::StringArray (c.report)) << c.typed;
        EXPECT_FALSE (field.isVisible());
        EXPECT_FALSE (field.editing);
    }

    // A focus loss while editing commits.
    log.clear();
    // Nothing is typed, so the text that begin put in is what gets committed.
    field.begin (12);
    field.editor.onFocusLost();
    EXPECT_EQ (log, juce::StringArray ("commit:12"));
}

TEST_F (NumberFieldFixture, TrimsWhatItReports)
{
    field.begin (3);
    // Set directly, because typed spaces would be dropped before they reached the text.
    field.editor.setText (" 5 ", false);
    field.finish (true);
    EXPECT_EQ (log, juce::StringArray ("commit:5"));
    // The edit is already over, so a second finish must add nothing to the log.
    field.finish (true);
    EXPECT_EQ (log.size(), 1);
}

TEST_F (NumberFieldFixture, TypedThroughTheWindowWithRealFocus)
{
    if (!torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component holder;
    holder.setBounds (0, 0, 200, 60);
    // Added without being shown, so that it is begin that makes the field visible.
    holder.addChildComponent (field);
    torvane::test::DesktopHarness harness (holder);

    field.begin (64);
    // Gives the focus time to arrive. Without it the keys below would not reach the editor, so the
    // test stops there if it is missing.
    veltra::test::pump (50);
    ASSERT_TRUE (field.editor.hasKeyboardFocus (false));

    // The highlighted 64 is replaced by 9, the z is dropped and 1 follows, which gives 91.
    for (auto c : juce::String ("9z1"))
        harness.key (juce::KeyPress ((int) c, {}, c));

    harness.key (juce::KeyPress (juce::KeyPress::returnKey));
    veltra::test::pump (50);
    EXPECT_EQ (log, juce::StringArray ("commit:91"));
    EXPECT_FALSE (field.isVisible());

    field.begin (5);
    veltra::test::pump (50);
    harness.key (juce::KeyPress (juce::KeyPress::escapeKey));
    veltra::test::pump (50);
    // Hiding the field takes away real focus here, and neither edit may leave an additional commit
    // behind.
    EXPECT_EQ (log, juce::StringArray ({ "commit:91", "cancel" }));
}

} // namespace
