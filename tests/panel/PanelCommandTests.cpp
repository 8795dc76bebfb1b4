/*
 * Sets off the panel's commands by shortcut, button callback, menu choice, text field and mouse
 * press, then checks what they leave behind: cell values, selection, parameters and undo steps.
 * The fixture's processor and panel share one state, so a test prepares cells and a selection on
 * the processor, triggers the panel and reads the processor back. All tests but the last call the
 * panel's handlers directly; the last opens an editor on the desktop and uses real focus and key
 * routing. In numbered cells, value 3 stands for 0.03. The cell clipboard outlives a single panel,
 * so a test that depends on its content copies first.
 */
#include "tests/panel/PanelTestSupport.h"

namespace veltra::panel::test
{
namespace
{

using torvane::test::mouseAt;
using PanelCommands = PanelTest;

// JUCE maps this modifier to Cmd on macOS and to Ctrl elsewhere, so the same tests cover the
// native shortcut on each platform.
const auto command = juce::ModifierKeys::commandModifier;
const auto shiftCommand = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

// Paste starts at the first selected cell and writes as many cells as the clipboard holds, not as
// many as are selected. What would pass the end of the pattern is dropped, and the selection moves
// to the cells written.
TEST_F (PanelCommands, CopyAndPasteThroughTheCellClipboard)
{
    // Cells 1 to 3 hold 2, 3 and 4. Pasted at cell 6 of 8, only 2 and 3 fit, so the selection ends
    // as 6 to 8 and not 6 to 9.
    numberedCells (8);
    processor.setSelection ({ 1, 4 });
    EXPECT_TRUE (key ('c'));

    processor.setSelection ({ 6, 7 });
    EXPECT_TRUE (key ('v'));
    EXPECT_EQ (values(), (std::vector<int>{ 1, 2, 3, 4, 5, 6, 2, 3 }));
    EXPECT_EQ (layer().selection, juce::Range<int> (6, 8));
    EXPECT_EQ (processor.undoStack.size(), 1u);

    // One undo takes back the whole paste, and redo brings it back. Redo arrives as a capital Z
    // with Shift, so the key match must accept both cases of the letter.
    EXPECT_TRUE (key ('z'));
    EXPECT_EQ (values(), (std::vector<int>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_TRUE (key ('Z', shiftCommand));
    EXPECT_EQ (values(), (std::vector<int>{ 1, 2, 3, 4, 5, 6, 2, 3 }));

    // Nothing selected: the clipboard keeps the older cells.
    processor.setSelection ({});
    // The copy is consumed although it has nothing to take. The paste below still writes 2, 3, 4
    // from cell 0, over three cells although one is selected.
    EXPECT_TRUE (key ('C', shiftCommand));
    processor.setSelection ({ 0, 1 });
    EXPECT_TRUE (key ('v'));
    EXPECT_EQ (values(), (std::vector<int>{ 2, 3, 4, 4, 5, 6, 2, 3 }));
    EXPECT_EQ (layer().selection, juce::Range<int> (0, 3));
}

// A clipboard of one cell is the exception to pasting by clipboard length: the value is repeated
// over the selection, which then stays as it was. Here cell 4, value 5, lands in all eight cells.
TEST_F (PanelCommands, OneCopiedCellFillsTheWholeSelection)
{
    numberedCells (8);
    processor.setSelection ({ 4, 5 });
    key ('c');
    processor.setSelection ({ 0, 8 });
    key ('v');
    EXPECT_EQ (values(), std::vector<int> (8, 5));
    EXPECT_EQ (layer().selection, juce::Range<int> (0, 8));
}

// Copies in the fixture's panel and pastes in a second panel with its own processor. Cells 2 and 3
// hold 0.03 and 0.04 and arrive at cells 0 and 1 there, so the content can't depend on either
// processor.
TEST_F (PanelCommands, ClipboardIsSharedByEveryPanelInTheProcess)
{
    numberedCells (4);
    processor.setSelection ({ 2, 4 });
    key ('c');

    VeltraProcessor other;
    VeltraPanel otherPanel (other);
    other.setGrid (0, 4);
    other.setSelection ({ 0, 1 });
    otherPanel.keyPressed (juce::KeyPress ('v', command, 0));

    EXPECT_FLOAT_EQ (other.layers[0].pattern.cells[0].a, 0.03f);
    EXPECT_FLOAT_EQ (other.layers[0].pattern.cells[1].a, 0.04f);
    EXPECT_EQ (other.layers[0].selection, juce::Range<int> (0, 2));
}

// The return value of keyPressed decides who gets the key: false passes it on, so the host's own
// shortcuts keep working. The grid change from 4 to 8 cells gives undo one step, and the count of
// 8 afterwards shows that the plain Z did not use it.
TEST_F (PanelCommands, KeysWithoutCommandGoToTheHost)
{
    numberedCells (4);
    processor.setGrid (0, 8);
    ASSERT_EQ (processor.undoStack.size(), 1u);

    EXPECT_FALSE (key ('z', {}));
    EXPECT_FALSE (key ('c', juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (key ('x'));
    EXPECT_EQ (cells().size(), 8u);

    // Paste with an empty selection, and undo or redo with nothing to do, are still consumed.
    EXPECT_TRUE (key ('v'));
    // A paste without a target must not leave an empty undo step, or the next undo would seem to
    // do nothing.
    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_TRUE (key ('z'));
    EXPECT_EQ (cells().size(), 4u);
    // The undo stack is already empty here. This idle undo must also leave the redo step alone,
    // since the next key relies on it to get back to 8 cells.
    EXPECT_TRUE (key ('z'));
    EXPECT_TRUE (key ('z', shiftCommand));
    EXPECT_EQ (cells().size(), 8u);
}

// Fill repeats the selection in both directions from where it stands, so the selected cells keep
// their own values. Cell i takes the selected cell at (i - start) modulo the length, with the
// remainder counted upwards from zero.
TEST_F (PanelCommands, FillRepeatsTheSelectionInPhase)
{
    struct Case
    {
        juce::Range<int> selection;
        std::vector<int> expected;
        bool changes;
    };

    // With 1 to 8 selected the length is 7. Cell 0 lies one before the start, so it wraps to the
    // last selected cell, cell 7, and becomes 8. A full or an empty selection changes nothing and
    // must not record an undo step.
    const Case cases[] = {
        { { 4, 6 }, { 5, 6, 5, 6, 5, 6, 5, 6 }, true },  { { 1, 8 }, { 8, 2, 3, 4, 5, 6, 7, 8 }, true },
        { { 2, 3 }, { 3, 3, 3, 3, 3, 3, 3, 3 }, true },  { { 0, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, false },
        { { 0, 0 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selection.getStart());
        // Renumbering also has to start each case with an empty undo stack, as the step count
        // below is checked per case.
        numberedCells (8);
        processor.setSelection (c.selection);
        panel->fillButton.onClick();

        EXPECT_EQ (values(), c.expected);
        EXPECT_EQ (layer().selection, c.selection);
        EXPECT_EQ (processor.undoStack.size(), c.changes ? 1u : 0u);
    }
}

// The copy goes directly behind the selection and is cut at the end of the pattern. Selecting the
// copy lets repeated clicks lay down one copy after another.
TEST_F (PanelCommands, CopyNextCopiesBehindAndSelectsTheCopy)
{
    struct Case
    {
        juce::Range<int> selection;
        std::vector<int> expected;
        juce::Range<int> selectionAfter;
    };

    // At 5 to 8 there is no room behind, so nothing moves. At 4 to 7 only cell 7 is free, so it
    // takes the first copied value, 5, and the selection shrinks to that cell. The case starting
    // at 0 must stay last, because the second click after the loop continues from its result.
    const Case cases[] = {
        { { 5, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 5, 8 } },
        { { 4, 7 }, { 1, 2, 3, 4, 5, 6, 7, 5 }, { 7, 8 } },
        { { 0, 2 }, { 1, 2, 1, 2, 5, 6, 7, 8 }, { 2, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selection.getStart());
        numberedCells (8);
        processor.setSelection (c.selection);
        panel->copyNextButton.onClick();
        EXPECT_EQ (values(), c.expected);
        EXPECT_EQ (layer().selection, c.selectionAfter);
    }

    // Continues from the last case: 2 to 4 is selected, so its values 1 and 2 go to cells 4 and 5.
    panel->copyNextButton.onClick();
    EXPECT_EQ (values(), (std::vector<int>{ 1, 2, 1, 2, 1, 2, 7, 8 }));
    EXPECT_EQ (layer().selection, juce::Range<int> (4, 6));

    // The audio copy follows every command.
    EXPECT_FLOAT_EQ (layer().audioPattern.cells[4].a, 0.01f);
}

// A held cell has one value, so a slope needs a second one. The result is 0.4 high and is shifted,
// not cut, to stay within 0 and 1: 0.1 becomes 0 to 0.4, and 0.9 becomes 0.6 to 1.
TEST_F (PanelCommands, ShapeRowTurnsHoldIntoASlopeAroundItsValue)
{
    numberedCells (3);
    cells()[0].a = cells()[0].b = 0.1f;
    cells()[1].a = cells()[1].b = 0.9f;
    // The drawn cell ends up with 0.3 and 0.7, the heights of its two points, and its point list
    // is emptied because the new shape is described by a and b.
    cells()[2].shape = veltra::draw;
    cells()[2].points = { { 0.0f, 0.3f }, { 1.0f, 0.7f } };

    processor.setSelection ({ 0, 3 });
    panel->applyShape (veltra::saw, false);

    const std::pair<float, float> expected[] = { { 0.0f, 0.4f }, { 0.6f, 1.0f }, { 0.3f, 0.7f } };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (cells()[i].shape, veltra::saw) << i;
        EXPECT_NEAR (cells()[i].a, expected[i].first, 1e-6) << i;
        EXPECT_NEAR (cells()[i].b, expected[i].second, 1e-6) << i;
        EXPECT_TRUE (cells()[i].points.empty());
    }

    // Three cells changed, but the command is one undo step.
    EXPECT_EQ (processor.undoStack.size(), 1u);
    EXPECT_EQ (panel->typeRow.selected, veltra::saw);

    // The same shape again keeps the values.
    panel->applyShape (veltra::saw, false);
    EXPECT_NEAR (cells()[0].b, 0.4f, 1e-6);
}

// With Shift the selected cells become one curve. Each cell keeps the part of the curve it shows
// in from and to, so four cells get a quarter each: cell 1 has 0 to 0.25, cell 4 has 0.75 to 1.
TEST_F (PanelCommands, ShapeRowWithShiftMakesOneBlock)
{
    numberedCells (8);
    // The block runs from the first cell's a to the last cell's b. Setting just these two shows
    // that the values between them don't count.
    cells()[1].a = 0.2f;
    cells()[4].b = 0.8f;
    processor.setSelection ({ 1, 5 });
    panel->applyShape (veltra::sineS, true);

    const float sections[][2] = { { 0.0f, 0.25f }, { 0.25f, 0.5f }, { 0.5f, 0.75f }, { 0.75f, 1.0f } };

    for (int i = 1; i <= 4; ++i)
    {
        const auto& cell = cells()[(size_t) i];
        EXPECT_EQ (cell.shape, veltra::sineS) << i;
        EXPECT_NEAR (cell.from, sections[i - 1][0], 1e-6) << i;
        EXPECT_NEAR (cell.to, sections[i - 1][1], 1e-6) << i;
    }

    // Any cell inside leads back to the whole block, and merging it returns the curve's outer
    // values. The neighbours 0 and 5 must keep their shape, or the block would have spilled over
    // its borders.
    EXPECT_EQ (veltra::blockAround (layer().pattern, 2), juce::Range<int> (1, 5));
    const auto merged = veltra::mergeBlock (layer().pattern, { 1, 5 });
    EXPECT_EQ (merged.shape, veltra::sineS);
    EXPECT_NEAR (merged.a, 0.2f, 1e-6);
    EXPECT_NEAR (merged.b, 0.8f, 1e-6);
    EXPECT_EQ (cells()[0].shape, veltra::hold);
    EXPECT_EQ (cells()[5].shape, veltra::hold);
}

// Unlike the slopes, choosing hold or draw gives new random values, even when the cells already
// have that shape. With Shift one value serves the whole block; without it each cell gets its own.
TEST_F (PanelCommands, HoldAndDrawDrawRandomValuesPerCellOrPerBlock)
{
    numberedCells (3);
    processor.setSelection ({ 0, 3 });

    panel->applyShape (veltra::hold, true);
    EXPECT_EQ (cells()[0].a, cells()[1].a);
    EXPECT_EQ (cells()[1].a, cells()[2].b);

    panel->applyShape (veltra::hold, false);
    // Two random values may happen to agree, so this fails only if all three are equal.
    EXPECT_FALSE (cells()[0].a == cells()[1].a && cells()[1].a == cells()[2].a);

    for (const auto& cell : cells())
    {
        EXPECT_EQ (cell.shape, veltra::hold);
        EXPECT_EQ (cell.a, cell.b);
        EXPECT_LT (cell.a, 1.0f);
    }

    panel->applyShape (veltra::draw, false);

    for (const auto& cell : cells())
    {
        EXPECT_EQ (cell.shape, veltra::draw);
        EXPECT_FALSE (cell.points.empty());
    }

    EXPECT_EQ (processor.undoStack.size(), 3u);

    // A single cell with Shift is the same as without; no selection changes nothing.
    processor.setSelection ({ 1, 2 });
    panel->applyShape (veltra::sineIn, true);
    EXPECT_EQ (cells()[1].shape, veltra::sineIn);
    EXPECT_EQ (cells()[1].from, 0.0f);
    EXPECT_EQ (cells()[1].to, 1.0f);

    // The count of 4 below is the three random commands plus the single sineIn cell; the three
    // commands without a selection add none.
    processor.setSelection ({});
    const auto before = values();
    panel->typeRow.onSelect (veltra::saw);
    panel->fillButton.onClick();
    panel->copyNextButton.onClick();
    EXPECT_EQ (values(), before);
    EXPECT_EQ (processor.undoStack.size(), 4u);
}

//==============================================================================
TEST_F (PanelCommands, LengthMenuListsTheLengthsWithTheCurrentOneTicked)
{
    // The 16 rows are 13 fixed lengths, a separator, the custom length and the entry that opens
    // the field. IDs are the choice plus one, because JUCE menus report 0 when dismissed.
    processor.setLengthInBars (0, 2); // a fixed length: "2 bars", choice 6
    auto items = itemsOf (panel->buildLengthMenu());
    ASSERT_EQ (items.size(), 16u);

    for (int row = 0; row < 13; ++row)
    {
        EXPECT_EQ (items[(size_t) row].itemID, row + 1);
        EXPECT_EQ (items[(size_t) row].text, veltra::lengths[row].label);
        EXPECT_TRUE (items[(size_t) row].isEnabled);
        EXPECT_EQ (items[(size_t) row].isTicked, row == 6) << row;
    }

    EXPECT_TRUE (items[13].isSeparator);
    EXPECT_EQ (items[14].itemID, 14);
    EXPECT_EQ (items[14].text, "16 bars");
    EXPECT_EQ (items[14].shortcutKeyDescription, "CUSTOM");
    EXPECT_FALSE (items[14].isTicked);
    EXPECT_EQ (items[15].itemID, 1000);
    EXPECT_EQ (items[15].text, juce::String::fromUTF8 ("Custom\xe2\x80\xa6"));

    // Going back to a fixed length leaves the custom row at its 16 bars. A length with no fixed
    // row, such as 40, replaces it and gets the tick.
    processor.setLengthInBars (0, 1);
    items = itemsOf (panel->buildLengthMenu());
    EXPECT_EQ (items[14].text, "16 bars");
    EXPECT_TRUE (items[5].isTicked);

    processor.setLengthInBars (0, 40);
    items = itemsOf (panel->buildLengthMenu());
    EXPECT_EQ (items[14].text, "40 bars");
    EXPECT_TRUE (items[14].isTicked);
}

// A menu ID is turned into a choice by taking off one, so 9 stores 8. Choosing the current length
// again or dismissing the menu must not add an undo step.
TEST_F (PanelCommands, LengthChoicesAndTheCustomField)
{
    panel->applyLengthChoice (9);
    EXPECT_EQ (juce::roundToInt (layer().length->load()), 8);
    EXPECT_EQ (panel->lengthMenu.text, "4 bars");
    ASSERT_EQ (processor.undoStack.size(), 1u);

    panel->applyLengthChoice (9); // the ticked item
    panel->applyLengthChoice (0); // dismissed
    EXPECT_EQ (processor.undoStack.size(), 1u);

    panel->applyLengthChoice (1000);
    EXPECT_FALSE (panel->lengthMenu.isVisible());
    EXPECT_TRUE (panel->lengthField.isVisible());
    // The field opens with the custom length, 16, although 4 bars is the current length.
    EXPECT_EQ (panel->lengthField.editor.getText(), "16");

    panel->lengthField.editor.setText ("12");
    panel->lengthField.finish (true);
    EXPECT_TRUE (panel->lengthMenu.isVisible());
    EXPECT_EQ (juce::roundToInt (layer().length->load()), 13);
    EXPECT_EQ (panel->lengthMenu.text, "12 bars");

    // The order matters, as each entry starts from the result before it. Numbers are limited to 1
    // to 256, while empty text and "1x" are refused as a whole and leave the 256 bars set by
    // "999".
    const std::pair<const char*, const char*> entries[] = {
        { "4", "4 bars" }, { "0", "1 bar" }, { "999", "256 bars" }, { "", "256 bars" }, { "1x", "256 bars" }
    };

    for (const auto& [typed, shown] : entries)
    {
        panel->applyLengthChoice (1000);
        panel->lengthField.editor.setText (typed);
        panel->lengthField.finish (true);
        EXPECT_EQ (panel->lengthMenu.text, shown) << typed;
        EXPECT_TRUE (panel->lengthMenu.isVisible());
    }

    panel->applyLengthChoice (1000);
    panel->lengthField.finish (false);
    EXPECT_TRUE (panel->lengthMenu.isVisible());
}

TEST_F (PanelCommands, GridSegmentsAndTheSlicesField)
{
    // Setting the grid records a step of its own, so the stack is cleared to let the next check
    // see only the segment click.
    processor.setGrid (0, 4);
    processor.undoStack.clear();
    ASSERT_EQ (panel->gridRow.labels[panel->gridRow.labels.size() - 1], juce::String::fromUTF8 ("\xe2\x80\xa6"));

    panel->gridRow.onSelect (2); // the segment of the current count
    EXPECT_TRUE (processor.undoStack.empty());

    panel->gridRow.onSelect (3);
    EXPECT_EQ (cells().size(), 8u);

    // The last segment opens the field whatever its label says: an ellipsis while a fixed segment
    // matches, the number itself for a count such as 24. That is why the index is taken from the
    // size and not from the text.
    panel->gridRow.onSelect (panel->gridRow.labels.size() - 1);
    EXPECT_FALSE (panel->gridRow.isVisible());
    EXPECT_TRUE (panel->gridField.editing);
    EXPECT_EQ (panel->gridField.editor.getText(), "8");

    // The click that opened the field reaches the panel too, and leaves it open.
    panel->mouseDown (mouseAt (panel->gridRow, { 200.0f, 10.0f }));
    EXPECT_TRUE (panel->gridField.editing);

    panel->gridField.editor.setText ("24");
    // A press elsewhere commits the field just as finish (true) does, so the typed 24 takes
    // effect.
    panel->mouseDown (mouseAt (panel->veltraView, { 10.0f, 10.0f }));
    EXPECT_FALSE (panel->gridField.editing);
    EXPECT_TRUE (panel->gridRow.isVisible());
    EXPECT_EQ (cells().size(), 24u);
    EXPECT_EQ (panel->gridRow.labels[panel->gridRow.labels.size() - 1], "24");

    for (const auto& [typed, count] : { std::pair<const char*, size_t>{ "999", 64u }, { "0", 1u }, { "abc", 1u } })
    {
        panel->gridRow.onSelect (panel->gridRow.labels.size() - 1);
        panel->gridField.editor.setText (typed);
        panel->gridField.finish (true);
        EXPECT_EQ (cells().size(), count) << typed;
        EXPECT_TRUE (panel->gridRow.isVisible());
    }
}

TEST_F (PanelCommands, ClicksOutsideTheEditingAreaClearTheSelection)
{
    numberedCells (8);

    // The list names juce::Component* because pointers to different component classes give the
    // compiler no common type to deduce.
    for (auto* keeps : std::initializer_list<juce::Component*>{ &panel->veltraView, &panel->typeRow, &panel->fillButton,
                                                                &panel->copyNextButton })
    {
        processor.setSelection ({ 2, 4 });
        panel->mouseDown (mouseAt (*keeps, { 5.0f, 5.0f }));
        EXPECT_EQ (layer().selection, juce::Range<int> (2, 4)) << keeps->getComponentID();
    }

    for (auto* clears : std::initializer_list<juce::Component*>{ &panel->layerTabs, &panel->lengthMenu, &panel->minKnob,
                                                                 &panel->logo, panel.get() })
    {
        processor.setSelection ({ 2, 4 });
        panel->mouseDown (mouseAt (*clears, { 5.0f, 5.0f }));
        EXPECT_TRUE (layer().selection.isEmpty()) << clears->getComponentID();
    }

    // An open length field commits when the click lands elsewhere.
    panel->applyLengthChoice (1000);
    panel->lengthField.editor.setText ("3");
    // A press inside the field's own editor, to place the caret for instance, must not commit it;
    // a press on another control does.
    panel->mouseDown (mouseAt (panel->lengthField.editor, { 2.0f, 2.0f }));
    EXPECT_TRUE (panel->lengthField.editing);
    panel->mouseDown (mouseAt (panel->startButton, { 2.0f, 2.0f }));
    EXPECT_FALSE (panel->lengthField.editing);
    EXPECT_EQ (panel->lengthMenu.text, "3 bars");
}

TEST_F (PanelCommands, HeaderTabsStartModeAndArrows)
{
    panel->layerTabs.onSelect (2);
    EXPECT_EQ (processor.getCurrentLayer(), 2);
    EXPECT_EQ (panel->layerTabs.current, 2);

    // Without a host position there is nothing to take over, so the start stays at 0 instead of
    // picking up a stale value.
    panel->startButton.onClick(); // no host position yet
    EXPECT_EQ (layer().start.load(), 0.0);

    // The position counts quarter notes from 0 and the text counts bars and beats from 1. Eight
    // quarters are two full bars of four, which reads 3.1.1.
    processor.lastHostPpq = 8.0;
    processor.hostPpqKnown = true;
    panel->startButton.onClick();
    EXPECT_EQ (layer().start.load(), 8.0);
    EXPECT_EQ (panel->startButton.text, "3.1.1");

    panel->startButton.onDoubleClick();
    EXPECT_EQ (layer().start.load(), 0.0);
    EXPECT_EQ (panel->startButton.text, "1.1.1");

    panel->modeSwitch.onChange (true);
    EXPECT_GE (layer().oneShot->load(), 0.5f);
    EXPECT_TRUE (panel->modeSwitch.oneShot);

    // Counted after the mode change, so one step less after the undo shows that the change had its
    // own step.
    const auto steps = processor.undoStack.size();
    panel->undoButton.onClick();
    EXPECT_LT (layer().oneShot->load(), 0.5f);
    EXPECT_EQ (processor.undoStack.size(), steps - 1);
    panel->redoButton.onClick();
    EXPECT_GE (layer().oneShot->load(), 0.5f);
}

// A press that outlived a change made elsewhere used to write the cells it copied at
// mouse-down over whatever the layer held by then, or over another layer.
TEST_F (PanelCommands, APressEndsWhenItsLayerOrCellsChangeElsewhere)
{
    // Each case runs prepare, presses the handle of cell 2, runs change, then drags. ends tells
    // whether the change must break off the press.
    struct Case
    {
        const char* name;
        std::function<void()> prepare; // before the press
        std::function<void()> change;  // while the handle is held
        bool ends;
    };

    // Filled by one lambda and read by another, both by reference, so it has to outlive the table.
    juce::MemoryBlock saved;
    // The undo step is pushed before the edit, so it holds the old value and undoing really
    // changes cell 2.
    const auto editCell2 = [this]
    {
        processor.pushUndo();
        processor.editCells ({ 2, 3 }, [] (int, veltra::Cell& c) { c.a = c.b = 0.33f; });
    };

    const Case cases[] = {
        { "undo", editCell2, [this] { key ('z'); }, true },
        { "redo",
          [&]
          {
              editCell2();
              processor.undo();
          },
          [this] { key ('Z', shiftCommand); }, true },
        { "paste",
          [this]
          {
              processor.setSelection ({ 6, 8 });
              key ('c');
          },
          [this] { key ('v'); }, true },
        { "layer switch", [] {}, [this] { panel->layerTabs.onSelect (1); }, true },
        { "restore",
          [&]
          {
              processor.getStateInformation (saved);
              editCell2();
          },
          [&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); }, true },
        // A host gesture on the range records a step but leaves the cells alone.
        { "range gesture", [] {},
          [this] { processor.parameters.getParameter (VeltraProcessor::idOf ("min", 0))->beginChangeGesture(); },
          false },
    };

    auto& view = panel->veltraView;
    // Covers each layer, since after a layer switch a late write could land in a layer other than
    // the pressed one. Rounding to thousandths makes the comparison exact.
    const auto allCells = [this]
    {
        std::vector<std::vector<int>> v;

        for (auto& l : processor.layers)
        {
            v.emplace_back();

            for (const auto& c : l.pattern.cells)
                v.back().push_back (juce::roundToInt (c.a * 1000.0f));
        }

        return v;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setCurrentLayer (0);
        numberedCells (8);
        c.prepare();
        processor.setSelection ({ 2, 3 });

        const auto handles = view.getHandles();
        ASSERT_EQ (handles.size(), 1u);
        const juce::Point<float> grab{ handles[0].x, handles[0].y };
        view.mouseDown (mouseAt (view, grab, juce::ModifierKeys::leftButtonModifier));
        // Makes sure the handle is held. If the press had missed, the drag would change nothing
        // and the cases that end would pass without testing anything.
        ASSERT_EQ (view.dragMode, 2);

        c.change();
        // Taken after the change and before the drag, so differences below come from the drag
        // alone.
        const auto before = allCells();
        const auto steps = processor.undoStack.size(), redoSteps = processor.redoStack.size();

        view.mouseDrag (mouseAt (view, { grab.x, view.yOf (0.9f) }, juce::ModifierKeys::leftButtonModifier));

        if (c.ends)
        {
            EXPECT_EQ (view.dragMode, 0);
            EXPECT_EQ (allCells(), before);
            EXPECT_EQ (processor.undoStack.size(), steps);
            // A new edit would normally discard redo steps. After the undo case one is waiting
            // here, and an ended press must not cost the user that step.
            EXPECT_EQ (processor.redoStack.size(), redoSteps);
        }
        else
        {
            EXPECT_EQ (juce::roundToInt (processor.layers[0].pattern.cells[2].a * 100.0f), 90);
            // The extra step comes from the drag itself; the gesture's own step is already in the
            // count.
            EXPECT_EQ (processor.undoStack.size(), steps + 1);
        }

        view.mouseUp (mouseAt (view, { grab.x, view.yOf (0.9f) }));

        // JUCE expects each begun gesture to be ended, and the next pass would otherwise start
        // with the range still held.
        if (! c.ends)
            processor.parameters.getParameter (VeltraProcessor::idOf ("min", 0))->endChangeGesture();

        // The next press edits as usual.
        processor.setCurrentLayer (0);
        processor.setSelection ({ 2, 3 });
        // The handle is looked up again because the value, and with it the height, differs between
        // cases.
        const auto again = view.getHandles().front();
        view.mouseDown (mouseAt (view, { again.x, again.y }, juce::ModifierKeys::leftButtonModifier));
        view.mouseDrag (mouseAt (view, { again.x, view.yOf (0.7f) }, juce::ModifierKeys::leftButtonModifier));
        view.mouseUp (mouseAt (view, { again.x, view.yOf (0.7f) }));
        EXPECT_EQ (juce::roundToInt (processor.layers[0].pattern.cells[2].a * 100.0f), 70);
    }
}

// Leaves the licences page open when the panel is hidden, then checks that the button shows the
// main page again and not the page last seen.
TEST_F (PanelCommands, InfoButtonOpensTheAboutPanelOnItsMainPage)
{
    EXPECT_FALSE (panel->aboutPanel.isVisible());
    EXPECT_EQ (panel->aboutPanel.info.productName, "VELTRA INSTRUMENT");
    EXPECT_EQ (panel->aboutPanel.info.version, "0.1.4");
    // Credits what the build links: Debian's JUCE and the SDK inside it.
    EXPECT_EQ (panel->aboutPanel.info.dependencies, juce::StringArray ("JUCE 7.0.5", "Steinberg VST3 SDK 3.7.2"));
    EXPECT_EQ (panel->aboutPanel.info.dependenciesHeading, "Dependencies:");
    EXPECT_EQ (panel->aboutPanel.info.url, VELTRA_PRODUCT_URL); // a build setting
    EXPECT_TRUE (panel->aboutPanel.info.licenses.startsWith ("THIRD-PARTY SOFTWARE NOTICES AND LICENSES\n"));
    EXPECT_TRUE (panel->aboutPanel.info.licenses.contains ("GNU General Public License"));

    panel->aboutPanel.setVisible (true);
    panel->aboutPanel.showLicenses();
    ASSERT_NE (panel->aboutPanel.licensesView, nullptr);
    panel->aboutPanel.setVisible (false);

    panel->infoButton.onClick();
    EXPECT_TRUE (panel->aboutPanel.isVisible());
    EXPECT_FALSE (panel->aboutPanel.licensesView->isVisible());
}

} // namespace
} // namespace veltra::panel::test

namespace veltra::panel::test
{
namespace
{

TEST_F (PanelCommands, ClicksHandTheKeysToThePanelUnlessTheControlWantsThem)
{
    if (! torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display";

    // The fixture's panel goes first, so the editor's panel is the only one attached to the
    // processor.
    panel.reset();
    VeltraEditor editor (processor);
    torvane::test::DesktopHarness harness (editor);
    auto& p = editor.panel;

    // Refers to the vector and not to an element, so it stays usable when setGrid and undo replace
    // the cells.
    auto& cells = processor.layers[0].pattern.cells;
    processor.setGrid (0, 8);

    // Cell 1 gets 0.1 and cell 5 gets 0.5, so the paste and its undo can be told apart below.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i].a = (float) i / 10.0f;

    harness.press ({ 400.0f, 430.0f }); // background between the sections
    harness.release ({ 400.0f, 430.0f });
    EXPECT_TRUE (p.hasKeyboardFocus (false));

    // Real key routing: Ctrl-C, Ctrl-V and Ctrl-Z reach the panel through the peer.
    processor.setSelection ({ 1, 2 });
    EXPECT_TRUE (harness.key (juce::KeyPress ('c', command, 0)));
    processor.setSelection ({ 5, 6 });
    EXPECT_TRUE (harness.key (juce::KeyPress ('v', command, 0)));
    EXPECT_FLOAT_EQ (cells[5].a, 0.1f);
    EXPECT_TRUE (harness.key (juce::KeyPress ('z', command, 0)));
    EXPECT_FLOAT_EQ (cells[5].a, 0.5f);

    // A control that takes the keys itself keeps the focus.
    processor.selectBundle (juce::File (veltra::fixture::synthBundle.path));
    ASSERT_NE (processor.instance, nullptr);
    processor.setTargetIndex (0);
    ASSERT_TRUE (p.minKnob.isVisible());

    // Aims at the middle of the knob's lowest 12 pixels. The bounds are local to the knob, so its
    // position is added to get panel coordinates.
    const auto box =
        p.minKnob.getLocalBounds().removeFromBottom (12).getCentre().toFloat() + p.minKnob.getPosition().toFloat();
    harness.press (box);
    harness.release (box);
    // With false only the panel itself counts, not its children; with true on the next line, an
    // editor inside the knob counts as well.
    EXPECT_FALSE (p.hasKeyboardFocus (false));
    EXPECT_TRUE (p.minKnob.hasKeyboardFocus (true));

    harness.press ({ 400.0f, 430.0f });
    harness.release ({ 400.0f, 430.0f });
    EXPECT_TRUE (p.hasKeyboardFocus (false));
}

} // namespace
} // namespace veltra::panel::test
