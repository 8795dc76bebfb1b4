/*
 * Connects the panel's controls to the processor and carries out the edits they ask for. The edits
 * to cells share one path: read the current layer's selection, leave early when there is nothing
 * to do, call pushUndo, change the pattern's cells in place, then publish and notify. A typed
 * length or grid goes through a field that stands in for its control, and both commit and cancel
 * show that control again. Copied cells live outside the panel, so they can be pasted into another
 * layer or editor.
 */
#include "editor/PluginEditor.h"

namespace
{

/** Cells copied in any editor of this deliverable, kept for the life of the code. */
std::vector<veltra::Cell>& clipboard()
{
    static std::vector<veltra::Cell> cells;
    return cells;
}

bool isWholeNumber (const juce::String& text)
{
    // containsOnly is true for an empty string, hence the first test. A sign is refused too, so
    // "-4" is not a number here.
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// The cap comes before the cast, so 5000000000 gives 100000 and does not wrap when narrowed to
// int.
int wholeNumber (const juce::String& text)
{
    // The fields take three digits, but nothing stops a longer text arriving here.
    return (int) juce::jmin (text.getLargeIntValue(), (juce::int64) 100000);
}

// Returns a half-open range of at least one cell that lies inside the pattern. With 16 cells, {
// 14, 20 } becomes { 14, 16 }, { 20, 24 } becomes { 15, 16 } and { 5, 5 } becomes { 5, 6 }. No
// cells count as one and give { 0, 1 }, so a caller must check for an empty pattern before it
// indexes.
juce::Range<int> normalised (juce::Range<int> selection, int numCells)
{
    const auto n = juce::jmax (numCells, 1);
    const auto s = juce::jlimit (0, n - 1, selection.getStart());
    const auto e = selection.getEnd() > s ? juce::jmin (selection.getEnd(), n) : s + 1;
    return { s, e };
}

float randomValue (juce::Random& random)
{
    return juce::jmin (random.nextFloat(), 0.9999999f);
}

// A drawn cell takes its end values from its points; without points, or with another shape, a and
// b count.
float startValue (const veltra::Cell& cell)
{
    return cell.shape == veltra::draw && ! cell.points.empty() ? cell.points.front().v : cell.a;
}

float endValue (const veltra::Cell& cell)
{
    return cell.shape == veltra::draw && ! cell.points.empty() ? cell.points.back().v : cell.b;
}

void changeToCurve (veltra::Cell& cell, int shape)
{
    // Reset ahead of the early return, so choosing the shape a cell already has restores the full
    // range but keeps its values.
    cell.from = 0.0f;
    cell.to = 1.0f;

    if (cell.shape == shape)
        return;

    if (cell.shape == veltra::hold)
    {
        // A held cell set by changeCell has equal ends, which would make a flat curve. Spreading
        // them by 0.3 each way turns 0.5 into 0.2 to 0.8, and 0.9 into 0.6 to 1.
        cell.a = cell.a - 0.3f > 0.0f ? cell.a - 0.3f : 0.0f;
        cell.b = cell.b + 0.3f < 1.0f ? cell.b + 0.3f : 1.0f;
    }
    else if (cell.shape == veltra::draw && ! cell.points.empty())
    {
        cell.a = cell.points.front().v;
        cell.b = cell.points.back().v;
    }

    cell.points.clear();
    cell.shape = shape;
}

// Choosing hold again picks a new random level, whereas choosing the same curve again leaves a and
// b alone.
void changeCell (veltra::Cell& cell, int shape, juce::Random& random)
{
    if (shape == veltra::hold)
    {
        cell.shape = veltra::hold;
        cell.from = 0.0f;
        cell.to = 1.0f;
        cell.points.clear();
        cell.a = cell.b = randomValue (random);
    }
    else if (shape == veltra::draw)
    {
        veltra::randomizeDraw (cell, random);
    }
    else
    {
        changeToCurve (cell, shape);
    }
}

void paintShapeIcon (juce::Graphics& g, int shape, juce::Rectangle<float> area)
{
    // The icons are drawn in a 28 by 18 box, so half of that is taken from the centre.
    const auto origin = area.getCentre() - juce::Point<float> (14.0f, 9.0f);
    juce::Path path;

    if (shape == veltra::hold)
    {
        path.startNewSubPath (2.0f, 15.0f);
        path.lineTo (2.0f, 7.0f);
        path.lineTo (26.0f, 7.0f);
        path.lineTo (26.0f, 15.0f);
    }
    else if (shape == veltra::draw)
    {
        path.startNewSubPath (2.0f, 13.0f);
        path.lineTo (8.0f, 5.0f);
        path.lineTo (14.0f, 11.0f);
        path.lineTo (20.0f, 4.0f);
        path.lineTo (26.0f, 9.0f);
    }
    else
    {
        veltra::Cell cell;
        cell.shape = shape;
        cell.a = 0.0f;
        cell.b = 1.0f;

        // Samples the real curve at 17 points, so the icon follows the cell's own formula. A value
        // of 1 lands at y = 2.5 and 0 at 16.5.
        for (int k = 0; k <= 16; ++k)
        {
            const auto x = 2.0f + 24.0f * (float) k / 16.0f;
            const auto y = 2.5f + 14.0f * (1.0f - cell.curveValueAt ((float) k / 16.0f));

            if (k == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }

        if (shape == veltra::saw)
            path.lineTo (26.0f, 15.0f);
    }

    const auto toIcon = juce::AffineTransform::translation (origin);
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  toIcon);

    // The dots are not part of the stroked path, so they add the origin themselves.
    if (shape == veltra::draw)
        for (const auto centre : { juce::Point<float> (8.0f, 5.0f), { 14.0f, 11.0f }, { 20.0f, 4.0f } })
            g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (centre + origin));
}

} // namespace

//==============================================================================
void VeltraPanel::installCallbacks()
{
    logo.onDoubleClick = [this]
    {
        if (onResetSize)
            onResetSize();
    };

    infoButton.onClick = [this]
    {
        if (aboutPanel.licensesView != nullptr)
            aboutPanel.licensesView->setVisible (false);

        // Only a panel on screen can take the focus; JUCE asserts otherwise.
        aboutPanel.setVisible (true);
        aboutPanel.toFront (aboutPanel.isShowing());

        if (aboutPanel.isShowing())
            aboutPanel.grabKeyboardFocus();
    };

    layerTabs.onSelect = [this] (int tab) { processor.setCurrentLayer (tab); };
    lengthMenu.onClick = [this] { showLengthMenu(); };
    lengthField.onCommit = [this] (const juce::String& text) { commitLength (text); };
    lengthField.onCancel = [this] { lengthMenu.setVisible (true); };
    gridRow.onSelect = [this] (int segment) { selectGrid (segment); };
    gridField.onCommit = [this] (const juce::String& text) { commitGrid (text); };
    gridField.onCancel = [this] { gridRow.setVisible (true); };
    undoButton.onClick = [this] { processor.undo(); };
    redoButton.onClick = [this] { processor.redo(); };

    startButton.onClick = [this]
    {
        // Until a host position is known a click does nothing; the double click needs none, as it
        // sets zero.
        if (processor.hostPpqKnown.load())
            processor.changeStart (processor.lastHostPpq.load());
    };

    startButton.onDoubleClick = [this] { processor.changeStart (0.0); };
    modeSwitch.onChange = [this] (bool oneShot) { changeMode (oneShot); };

    juce::StringArray noLabels;

    // One empty label per shape, because paintShapeIcon draws the content. The selected index is
    // passed on as the shape number.
    for (int i = 0; i < veltra::numShapes; ++i)
        noLabels.add ({});

    typeRow.setLabels (noLabels);
    typeRow.iconPainter = paintShapeIcon;
    typeRow.onSelect = [this] (int shape) { applyShape (shape, juce::ModifierKeys::currentModifiers.isShiftDown()); };

    fillButton.onClick = [this] { fillSelection(); };
    copyNextButton.onClick = [this] { copyNext(); };
    pluginMenu.onClick = [this] { showPluginMenu(); };
    parameterMenu.onClick = [this] { showParameterMenu(); };
    editButton.onClick = [this] { setHostedWindowOpen (hostedWindow == nullptr); };
    mapButton.onClick = [this] { toggleMap(); };
}

//==============================================================================
juce::PopupMenu VeltraPanel::buildLengthMenu() const
{
    const auto layer = processor.getCurrentLayer();
    const auto i = juce::roundToInt (processor.layers[(size_t) layer].length->load());
    const auto bars = processor.customBars[(size_t) layer].load();

    juce::PopupMenu menu;

    // IDs are the row plus one, since a popup menu returns 0 when dismissed. The first row is also
    // ticked for a value below zero.
    for (int row = 0; row < veltra::numFixedLengths; ++row)
        menu.addItem (row + 1, veltra::lengths[row].label, true, row == 0 ? i <= 0 : i == row);

    menu.addSeparator();

    juce::PopupMenu::Item custom (bars == 1 ? juce::String ("1 bar") : juce::String (bars) + " bars");
    // applyLengthChoice stores an ID less one, so 14 becomes 13, which meets the i > 12 test when
    // the menu is next built.
    custom.itemID = 14;
    custom.isTicked = i > 12;
    custom.shortcutKeyDescription = "CUSTOM";
    menu.addItem (custom);

    menu.addItem (1000, juce::String::fromUTF8 ("Custom\xe2\x80\xa6"));
    return menu;
}

void VeltraPanel::showLengthMenu()
{
    auto menu = buildLengthMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu answers later, when the panel may already be gone; the safe pointer is then null
    // and the choice is dropped.
    juce::Component::SafePointer<VeltraPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&lengthMenu),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->applyLengthChoice (result);
                        });
}

void VeltraPanel::applyLengthChoice (int result)
{
    if (result == 1000)
    {
        // Remembers the layer being edited, so that the commit reaches it even if another layer
        // becomes current while the user types.
        lengthFieldLayer = processor.getCurrentLayer();
        lengthMenu.setVisible (false);
        lengthField.begin (processor.customBars[(size_t) lengthFieldLayer].load());
    }
    else if (result >= 1 && result <= veltra::numFixedLengths + 1 && lengthAttachment != nullptr)
    {
        lengthAttachment->setValueAsCompleteGesture ((float) (result - 1));
    }
}

void VeltraPanel::commitLength (const juce::String& text)
{
    const auto entry = text.trim();

    if (isWholeNumber (entry))
        processor.setLengthInBars (lengthFieldLayer, wholeNumber (entry));

    // Shown again even when the text was refused, since the field has already hidden itself; a
    // refused entry leaves the length as it was.
    lengthMenu.setVisible (true);
    updateLengthText();
}

void VeltraPanel::selectGrid (int segment)
{
    if (segment < 0)
        return;

    if (segment < gridChoices.size())
    {
        processor.setGrid (processor.getCurrentLayer(), gridChoices[segment]);
        return;
    }

    // A segment past the listed choices asks for a custom grid: with five choices, segment 5 opens
    // the field, filled with the layer's present cell count.
    gridFieldLayer = processor.getCurrentLayer();
    gridRow.setVisible (false);
    gridField.begin ((int) processor.layers[(size_t) gridFieldLayer].pattern.cells.size());
}

void VeltraPanel::commitGrid (const juce::String& text)
{
    const auto entry = text.trim();

    if (isWholeNumber (entry))
        processor.setGrid (gridFieldLayer, wholeNumber (entry));

    gridRow.setVisible (true);
    updateGridRow();
}

void VeltraPanel::changeMode (bool oneShot)
{
    if (modeAttachment != nullptr)
        modeAttachment->setValueAsCompleteGesture (oneShot ? 1.0f : 0.0f);

    // Set directly as well, so the switch shows the chosen mode even without an attachment.
    modeSwitch.setOneShot (oneShot);
}

//==============================================================================
bool VeltraPanel::keyPressed (const juce::KeyPress& key)
{
    // Command on macOS, Ctrl elsewhere. Returning false leaves the key to other handlers, while
    // the handled keys are consumed even if there is nothing to copy or paste.
    if (! key.getModifiers().isCommandDown())
        return false;

    switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()))
    {
        case 'c': copyCells(); return true;
        case 'v': pasteCells(); return true;
        case 'z':
            if (key.getModifiers().isShiftDown())
                processor.redo();
            else
                processor.undo();
            return true;
        default: return false;
    }
}

void VeltraPanel::copyCells()
{
    auto& layer = processor.layers[(size_t) processor.getCurrentLayer()];

    if (layer.selection.isEmpty())
    {
        layer.selection = {};
        return;
    }

    const auto& cells = layer.pattern.cells;
    const auto selection = normalised (layer.selection, (int) cells.size());
    layer.selection = selection;

    // normalised returns { 0, 1 } for an empty pattern, so copying on would read past the end. The
    // clipboard keeps its earlier cells.
    if (cells.empty())
        return;

    const auto end = juce::jmin (selection.getEnd(), (int) cells.size());
    clipboard().assign (cells.begin() + selection.getStart(), cells.begin() + end);
}

void VeltraPanel::pasteCells()
{
    const auto current = processor.getCurrentLayer();
    auto& layer = processor.layers[(size_t) current];
    const auto& copied = clipboard();

    if (copied.empty() || layer.selection.isEmpty())
        return;

    // Comes after the early exit and before the first write, so the old cells are still there to
    // be saved and an empty paste adds no step.
    processor.pushUndo();

    auto& cells = layer.pattern.cells;
    const auto n = (int) cells.size();
    const auto s = juce::jlimit (0, juce::jmax (n - 1, 0), layer.selection.getStart());
    auto selection = layer.selection;

    // A single copied cell fills the whole selection.
    if (copied.size() == 1)
    {
        for (int i = s; i < juce::jmin (layer.selection.getEnd(), n); ++i)
            cells[(size_t) i] = copied.front();
    }
    else
    {
        // Several cells run from the selection's start whatever its length, and stop at the
        // pattern's end: four cells pasted at 14 of 16 write two, and the selection becomes { 14,
        // 16 }.
        const auto m = juce::jmin (n - s, (int) copied.size());

        for (int k = 0; k < m; ++k)
            cells[(size_t) (s + k)] = copied[(size_t) k];

        selection = { s, s + m };
    }

    layer.selection = normalised (selection, n);
    processor.publishPattern (current);
    processor.notifyPattern();
}

//==============================================================================
void VeltraPanel::applyShape (int shape, bool asOneBlock)
{
    const auto current = processor.getCurrentLayer();
    auto& layer = processor.layers[(size_t) current];
    auto& cells = layer.pattern.cells;
    const auto n = (int) cells.size();

    if (layer.selection.isEmpty() || n == 0 || ! juce::isPositiveAndBelow (shape, veltra::numShapes))
        return;

    const auto first = juce::jlimit (0, n - 1, layer.selection.getStart());
    // The index of the last selected cell, inclusive: { 4, 8 } gives first 4 and last 7.
    const auto last = layer.selection.getEnd() <= first ? first : juce::jmin (layer.selection.getEnd() - 1, n - 1);

    processor.pushUndo();

    // One block needs at least two cells; a single selected cell is changed as if Shift were up.
    if (asOneBlock && first < layer.selection.getEnd() && last != first)
    {
        veltra::Cell block;

        if (shape == veltra::draw)
        {
            veltra::randomizeDraw (block, processor.random);
        }
        else if (shape == veltra::hold)
        {
            block.a = block.b = randomValue (processor.random);
        }
        else
        {
            block.shape = shape;
            // The block keeps the outer values of what it replaces: cells running 0.2 to 0.4 and
            // 0.6 to 0.9 give a block from 0.2 to 0.9.
            block.a = startValue (cells[(size_t) first]);
            block.b = endValue (cells[(size_t) last]);

            // Equal ends would make a flat block, so they move apart by 0.3 each, within 0 to 1.
            if (block.a == block.b)
            {
                block.a = juce::jmax (block.a - 0.3f, 0.0f);
                block.b = juce::jmin (block.b + 0.3f, 1.0f);
            }
        }

        veltra::splitBlock (layer.pattern, { first, last + 1 }, block);
    }
    else
    {
        for (int i = first; i <= last; ++i)
            changeCell (cells[(size_t) i], shape, processor.random);
    }

    processor.publishPattern (current);
    processor.notifyPattern();
}

void VeltraPanel::fillSelection()
{
    const auto current = processor.getCurrentLayer();
    auto& layer = processor.layers[(size_t) current];
    auto& cells = layer.pattern.cells;
    const auto n = (int) cells.size();
    const auto selection = layer.selection;

    // A selection of the whole pattern would only repeat itself onto itself, so it makes no undo
    // step.
    if (selection.isEmpty() || n == 0 || (selection.getStart() == 0 && selection.getEnd() >= n))
        return;

    const auto first = juce::jlimit (0, n - 1, selection.getStart());
    const auto last = selection.getEnd() <= first ? first : juce::jmin (selection.getEnd() - 1, n - 1);

    processor.pushUndo();

    // A copy, because the loop below overwrites the cells it repeats.
    const std::vector<veltra::Cell> tile (cells.begin() + first, cells.begin() + last + 1);
    const auto len = (int) tile.size();

    // The repeats line up with the selection, which keeps its own cells. Adding len corrects the
    // negative remainder before it: with first 5 and len 4, cell 0 gives -1, then 3, and takes the
    // tile's last cell.
    for (int i = 0; i < n; ++i)
        cells[(size_t) i] = tile[(size_t) ((((i - first) % len) + len) % len)];

    processor.publishPattern (current);
    processor.notifyPattern();
}

void VeltraPanel::copyNext()
{
    const auto current = processor.getCurrentLayer();
    auto& layer = processor.layers[(size_t) current];
    auto& cells = layer.pattern.cells;
    const auto n = (int) cells.size();
    const auto selection = layer.selection;

    // A selection that reaches the last cell has nothing after it to write to.
    if (selection.isEmpty() || n == 0 || selection.getEnd() >= n)
        return;

    const auto first = juce::jlimit (0, n - 1, selection.getStart());
    const auto last = selection.getEnd() <= first ? first : juce::jmin (selection.getEnd() - 1, n - 1);
    const auto len = last - first + 1;

    processor.pushUndo();

    // The target starts right after the source, so the two never overlap. What does not fit is
    // dropped: cells 12 to 14 of 16 copy only cell 12, into 15.
    for (int k = 0; k < len && last + 1 + k < n; ++k)
        cells[(size_t) (last + 1 + k)] = cells[(size_t) (first + k)];

    // The selection moves onto the copy, so repeated calls walk along the pattern: { 0, 4 }
    // becomes { 4, 8 }, clipped at the end.
    layer.selection = normalised ({ last + 1, juce::jmin (last + 1 + (last - first), n - 1) + 1 }, n);
    processor.publishPattern (current);
    processor.notifyPattern();
}
