/*
 * Edits the layers' patterns, grid, start, length and value ranges, and keeps the undo and redo
 * history for them. Pattern edits change a layer's working copy without a lock, then
 * publishPattern swaps a copy into audioPattern, which processBlock reads under patternLock. Undo
 * and redo share step, which records the present state as the inverse before restore writes the
 * old one. Parameter edits enter the history through GestureWatcher as a gesture starts;
 * internalChanges keeps sets made by the processor itself out of it. Range changes arrive through
 * parameterChanged, which keeps min and max in order by moving the bound that was not touched.
 */
#include "engine/GestureWatcher.h"

#include <cmath>

//==============================================================================
void VeltraProcessor::publishPattern (int layer)
{
    auto& l = layers[(size_t) layer];
    // The copy allocates, so it is made before the lock is taken. processBlock only tries this
    // lock, and holds the layers' last values for a block when it fails, so the locked part is a
    // bare swap.
    auto copy = l.pattern;

    {
        const juce::SpinLock::ScopedLockType pl (patternLock);
        std::swap (copy, l.audioPattern);
    }

    // copy now holds the old audio cells, freed here outside the lock.
}

void VeltraProcessor::pushUndo()
{
    const auto current = currentLayer.load();
    Snapshot s;
    s.layer = current;
    s.hasCells = true;
    s.cells = layers[(size_t) current].pattern;
    s.selection = layers[(size_t) current].selection;
    pushStep (std::move (s));
}

void VeltraProcessor::pushStep (Snapshot snapshot)
{
    undoStack.push_back (std::move (snapshot));

    if (undoStack.size() > (size_t) maxUndoSteps)
        undoStack.erase (undoStack.begin());

    // A new edit starts a new branch: the undone steps no longer follow from the present state.
    // step fills its stacks directly, as going through here would empty the redo stack on every
    // undo.
    redoStack.clear();
}

// Undo and redo are the same move with the two stacks exchanged. The inverse carries the same
// kinds of data as the step, so applying it leads back exactly here.
void VeltraProcessor::step (std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (from.empty())
        return;

    auto s = std::move (from.back());
    from.pop_back();

    const auto layerIndex = juce::jlimit (0, numLayers - 1, s.layer);
    auto& layer = layers[(size_t) layerIndex];

    Snapshot inverse;
    inverse.layer = s.layer;

    if (s.hasCells)
    {
        inverse.hasCells = true;
        inverse.cells = layer.pattern;
        inverse.selection = layer.selection;
    }

    if (s.hasParams)
    {
        inverse.hasParams = true;

        for (auto& [id, value] : s.params)
            if (auto* p = parameters.getParameter (id))
                inverse.params.emplace_back (id, p->getValue());

        // A negative custom length or start marks a value that the step does not carry, and
        // restore leaves it alone.
        inverse.customBars = s.customBars >= 0 ? customBars[(size_t) layerIndex].load() : -1;
        inverse.start = s.start >= 0.0 ? layer.start.load() : -1.0;
    }

    to.push_back (std::move (inverse));

    if (layerIndex != currentLayer.load())
    {
        currentLayer = layerIndex;
        mapMode = false;
        listeners.call ([] (Listener& l) { l.layerChanged(); });
    }

    restore (s);

    // The restored selection passes through setSelection to be clamped to the pattern and to send
    // the pattern notification, which restore does not send itself.
    const auto& sel = layers[(size_t) currentLayer.load()].selection;
    setSelection (sel);
}

void VeltraProcessor::restore (const Snapshot& s)
{
    const auto layerIndex = juce::jlimit (0, numLayers - 1, s.layer);
    auto& layer = layers[(size_t) layerIndex];

    if (s.hasCells)
    {
        layer.pattern = s.cells;
        layer.selection = s.selection;
        publishPattern (layerIndex);
    }

    if (! s.hasParams)
        return;

    // The bar count goes in before the parameters, so that listeners to the length choice already
    // find the count that belongs to it.
    if (s.customBars >= 0)
    {
        customBars[(size_t) layerIndex] = s.customBars;
        listeners.call ([] (Listener& l) { l.customLengthChanged(); });
    }

    ++internalChanges;

    // Setting one bound can push the other on the way, but the second write settles it: going from
    // 0.1/0.3 to 0.6/0.8, min at 0.6 pushes max to 0.6, then max becomes 0.8.
    for (auto& [id, value] : s.params)
        setInternally (id, value);

    if (s.start >= 0.0)
    {
        layer.start = s.start;
        listeners.call ([] (Listener& l) { l.startChanged(); });
    }

    --internalChanges;
}

void VeltraProcessor::setInternally (const juce::String& parameterID, float normalisedValue)
{
    if (auto* p = parameters.getParameter (parameterID))
    {
        // A counter rather than a flag, because restore raises it around calls that raise it
        // again. While it is above zero, the gesture below records no undo step.
        ++internalChanges;
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalisedValue);
        p->endChangeGesture();
        --internalChanges;
    }
}

void VeltraProcessor::setSelection (juce::Range<int> range)
{
    auto& layer = layers[(size_t) currentLayer.load()];

    if (range.isEmpty())
    {
        layer.selection = {};
    }
    else
    {
        const auto n = juce::jmax ((int) layer.pattern.cells.size(), 1);
        const auto s = juce::jlimit (0, n - 1, range.getStart());
        // The end is exclusive and at least one cell stays selected: with 16 cells, 14 to 20
        // becomes 14 to 16, and 20 to 25 becomes the last cell, 15 to 16.
        const auto e = juce::jlimit (s + 1, n, range.getEnd());
        layer.selection = { s, e };
    }

    notifyPattern();
}

void VeltraProcessor::setGrid (int layerIndex, int numCells)
{
    layerIndex = juce::jlimit (0, numLayers - 1, layerIndex);
    numCells = juce::jlimit (1, veltra::maxCells, numCells);
    auto& layer = layers[(size_t) layerIndex];
    auto& cells = layer.pattern.cells;

    if ((int) cells.size() == numCells)
        return;

    Snapshot s;
    s.layer = layerIndex;
    s.hasCells = true;
    s.cells = layer.pattern;
    s.selection = layer.selection;
    pushStep (std::move (s));

    if (numCells < (int) cells.size())
        cells.resize ((size_t) numCells);

    // Growing keeps the existing cells and appends random ones; shrinking drops cells from the
    // end, which only the undo step still holds.
    while ((int) cells.size() < numCells)
        cells.push_back (veltra::randomCell (random));

    layer.selection = {};
    publishPattern (layerIndex);
    notifyPattern();
}

// Records no undo step: pushUndo has to run before the edit to make it undoable. The cells are
// published once, after the whole range is done.
void VeltraProcessor::editCells (juce::Range<int> range, const std::function<void (int, veltra::Cell&)>& fn)
{
    const auto current = currentLayer.load();
    auto& cells = layers[(size_t) current].pattern.cells;
    const auto end = juce::jmin (range.getEnd(), (int) cells.size());

    for (auto i = juce::jmax (range.getStart(), 0); i < end; ++i)
        fn (i, cells[(size_t) i]);

    publishPattern (current);
    notifyPattern();
}

void VeltraProcessor::changeStart (double quarterNotes)
{
    quarterNotes = juce::jmax (quarterNotes, 0.0);
    const auto current = currentLayer.load();
    const auto old = layers[(size_t) current].start.load();

    if (quarterNotes == old)
        return;

    Snapshot s;
    s.layer = current;
    // A start travels as a parameter step with an empty parameter list, since restore reads it
    // only when hasParams is set.
    s.hasParams = true;
    s.start = old;
    pushStep (std::move (s));

    setStart (current, quarterNotes);
    notifyPattern();
}

void VeltraProcessor::setStart (int layerIndex, double quarterNotes)
{
    layers[(size_t) juce::jlimit (0, numLayers - 1, layerIndex)].start = quarterNotes;
    listeners.call ([] (Listener& l) { l.startChanged(); });
}

void VeltraProcessor::setCurrentLayer (int layerIndex)
{
    layerIndex = juce::jlimit (0, numLayers - 1, layerIndex);

    if (layerIndex == currentLayer.load())
        return;

    currentLayer = layerIndex;
    layers[(size_t) layerIndex].selection = {};
    mapMode = false;
    listeners.call ([] (Listener& l) { l.layerChanged(); });
}

void VeltraProcessor::setLengthInBars (int layerIndex, int bars)
{
    layerIndex = juce::jlimit (0, numLayers - 1, layerIndex);
    bars = juce::jlimit (1, 256, bars);

    auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (idOf ("length", layerIndex)));
    jassert (parameter != nullptr);

    const auto custom = bars > 8;
    // Bars 1 to 8 map to choices 5 to 12; from 9 on the choice is numFixedLengths, which makes
    // processBlock read customBars instead of the table.
    const auto choice = custom ? veltra::numFixedLengths : bars + 4;

    // The gesture has to open before customBars changes: GestureWatcher records the old bar count
    // at this moment for undo.
    parameter->beginChangeGesture();

    if (custom)
        customBars[(size_t) layerIndex] = bars;

    const auto v = parameter->convertTo0to1 ((float) choice);

    // Going from 12 to 20 bars leaves the choice as it was, so the listeners are told explicitly.
    // The cast is needed because AudioParameterChoice makes getValue private.
    if (v != static_cast<juce::AudioProcessorParameter*> (parameter)->getValue())
        parameter->setValueNotifyingHost (v);
    else
        parameter->sendValueChangedMessageToListeners (v);

    parameter->endChangeGesture();
    listeners.call ([] (Listener& l) { l.customLengthChanged(); });
}

//==============================================================================
void VeltraProcessor::parameterChanged (const juce::String& parameterID, float)
{
    auto pushDue = false;

    for (int i = 0; i < numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        auto push = 0;

        if (parameterID == rangeIDs[(size_t) i].first)
            push = 1;
        else if (parameterID == rangeIDs[(size_t) i].second)
            push = 2;

        if (push != 0)
        {
            // Remembers which bound moved last, 1 for min and 2 for max, as the values alone
            // cannot tell which one should give way.
            layer.rangePush = push;
            const auto lo = layer.min->load(), hi = layer.max->load();
            pushDue = pushDue || lo > hi || ! std::isfinite (lo) || ! std::isfinite (hi);
        }
    }

    if (isOnMessageThread())
        applyRangePush();
    else if (pushDue)
        triggerAsyncUpdate(); // host automation may call this on the audio thread: post only when needed
}

void VeltraProcessor::applyRangePush()
{
    // Each set below reports back through parameterChanged; the flags it raises find
    // the bounds already in order, so nothing is left to do at that depth.
    if (pushingRange)
        return;

    const juce::ScopedValueSetter<bool> pushing (pushingRange, true);

    for (int i = 0; i < numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        // The flag is taken before the bounds are read, so a change that lands later raises it
        // again instead of being lost.
        const auto push = layer.rangePush.exchange (0);

        // Host automation can hand the parameter a NaN, which no comparison orders:
        // such a bound goes back to its default before the two are compared.
        for (const auto& id : { rangeIDs[(size_t) i].first, rangeIDs[(size_t) i].second })
            if (auto* p = parameters.getParameter (id); p != nullptr && ! std::isfinite (p->getValue()))
                setInternally (id, p->getDefaultValue());

        const auto lo = layer.min->load(), hi = layer.max->load();

        if (push == 0 || lo <= hi)
            continue;

        // The bound that moved wins: min raised to 0.7 over a max of 0.5 lifts max to 0.7, and max
        // lowered to 0.3 under a min of 0.5 brings min down to 0.3.
        if (push == 1)
            setInternally (idOf ("max", i), lo);
        else
            setInternally (idOf ("min", i), hi);
    }
}

//==============================================================================
VeltraProcessor::GestureWatcher::GestureWatcher (VeltraProcessor& p, juce::AudioProcessorParameter* param, int l, juce::String id)
    : processor (p), parameter (param), layer (l), parameterID (std::move (id))
{
    // The parameter must outlive the watcher, whose destructor still calls it to unregister.
    parameter->addListener (this);
}

VeltraProcessor::GestureWatcher::~GestureWatcher()
{
    parameter->removeListener (this);
}

void VeltraProcessor::GestureWatcher::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Values are recorded only as a gesture starts, so a whole drag becomes one undo step that
    // holds what was there before it.
    if (! gestureIsStarting || ! VeltraProcessor::isOnMessageThread() || processor.internalChanges > 0)
        return;

    const auto minID = idOf ("min", layer), maxID = idOf ("max", layer);

    Snapshot s;
    s.layer = layer;
    s.hasParams = true;

    auto record = [&] (const juce::String& id) {
        if (auto* p = processor.parameters.getParameter (id))
            s.params.emplace_back (id, p->getValue());
    };

    // Moving one bound can push the other, so both are recorded and undo puts back the pair.
    if (parameterID == minID || parameterID == maxID)
    {
        record (minID);
        record (maxID);
    }
    else
    {
        record (parameterID);
    }

    // Different custom lengths share one choice, so the parameter value alone could not bring the
    // old length back.
    if (parameterID == idOf ("length", layer))
        s.customBars = processor.customBars[(size_t) layer].load();

    processor.pushStep (std::move (s));
    processor.notifyPattern();
}
