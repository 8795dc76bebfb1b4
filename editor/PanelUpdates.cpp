/*
 * Carries the processor's state into the panel's controls. bindLayer attaches the length, mode,
 * min and max controls to the current layer's parameters, while the update methods set captions,
 * selections and enabled states from what they read at that moment. The change callbacks at the
 * end choose which updates to run, and layerChanged rebinds before it refreshes. A timer polls the
 * grid, transport and start texts and counts down a shown error.
 */
#include "editor/PluginEditor.h"

#include <cmath>
#include <set>

namespace
{

const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");
const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

juce::String barsText (int bars)
{
    return bars == 1 ? juce::String ("1 bar") : juce::String (bars) + " bars";
}

// The parameter value is rounded to an index. Indices below numFixedLengths take their label from
// the table, with negatives held at 0; higher ones mean the layer's own bar count.
juce::String lengthText (float choice, int customBars)
{
    const auto i = juce::roundToInt (choice);

    if (i < veltra::numFixedLengths)
        return veltra::lengths[juce::jmax (i, 0)].label;

    return barsText (customBars);
}

// Rejects both -1, meaning no target, and an index past the end of the current parameter list.
bool hasTarget (const VeltraProcessor& processor, int layer)
{
    return juce::isPositiveAndBelow (processor.layers[(size_t) layer].targetIndex, processor.hostedParameters.size());
}

// Indexes without a check, so call it only after hasTarget has returned true for the same layer.
juce::String targetName (const VeltraProcessor& processor, int layer)
{
    return processor.hostedParameters[processor.layers[(size_t) layer].targetIndex]->getName (64);
}

} // namespace

//==============================================================================
void VeltraPanel::bindLayer()
{
    const auto layer = processor.getCurrentLayer();
    auto& tree = processor.parameters;

    // A ParameterAttachment doesn't call back when it is constructed, so sendInitialUpdate is what
    // makes the control show the new layer's value.
    lengthAttachment =
        std::make_unique<juce::ParameterAttachment> (*tree.getParameter (VeltraProcessor::idOf ("length", layer)),
                                                     [this, layer] (float value) { showLength (value, layer); });
    lengthAttachment->sendInitialUpdate();

    modeAttachment =
        std::make_unique<juce::ParameterAttachment> (*tree.getParameter (VeltraProcessor::idOf ("oneShot", layer)),
                                                     [this] (float value) { modeSwitch.setOneShot (value >= 0.5f); });
    modeAttachment->sendInitialUpdate();

    updateStartText();

    // The old attachments must go first. While they still listen to the knobs, moving a knob to
    // the new layer's value would write that value into the previous layer's parameter.
    minAttachment.reset();
    maxAttachment.reset();
    minAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        tree, VeltraProcessor::idOf ("min", layer), minKnob);
    maxAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        tree, VeltraProcessor::idOf ("max", layer), maxKnob);

    // The default is stored normalised from 0 to 1, but the knob works in the parameter's own
    // units, hence the conversion.
    for (auto [knob, name] : { std::pair<torvane::Knob*, const char*>{ &minKnob, "min" }, { &maxKnob, "max" } })
    {
        auto* parameter = tree.getParameter (VeltraProcessor::idOf (name, layer));
        knob->setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        knob->updateText();
    }
}

void VeltraPanel::showLength (float value, int layer)
{
    // The length also decides which slice counts are offered, so the grid row is rebuilt with it.
    lengthMenu.setText (lengthText (value, processor.customBars[(size_t) layer].load()), false);
    updateGridRow();
    veltraView.repaint();
}

void VeltraPanel::updateLengthText()
{
    // Needed when only the custom bar count changes: the length parameter then keeps its value and
    // its attachment stays silent.
    const auto layer = processor.getCurrentLayer();
    showLength (processor.layers[(size_t) layer].length->load(), layer);
}

void VeltraPanel::updateTabs()
{
    juce::StringArray captions;
    juce::Array<bool> targeted;

    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
    {
        const auto target = hasTarget (processor, i);
        captions.add (target ? targetName (processor, i) : emDash);
        targeted.add (target);
    }

    layerTabs.setTabs (captions, targeted, processor.getCurrentLayer());
}

void VeltraPanel::updateTargetControls()
{
    const auto loaded = processor.instance != nullptr;
    const auto layer = processor.getCurrentLayer();

    if (loaded)
        pluginMenu.setText (processor.instance->getName(), false);
    else
        pluginMenu.setText ("No plugin", true);

    pluginMenu.setLocked (layer > 0);

    editButton.setEnabled (loaded);
    // Both toggles only mirror state here. Without dontSendNotification, showing the state could
    // be taken for a click.
    editButton.setToggleState (hostedWindow != nullptr, juce::dontSendNotification);
    mapButton.setEnabled (loaded);
    mapButton.setToggleState (processor.mapMode.load(), juce::dontSendNotification);

    const auto target = hasTarget (processor, layer);

    if (target)
        parameterMenu.setText (targetName (processor, layer), false);
    else
        parameterMenu.setText (emDash, true);

    parameterMenu.setEnabled (loaded);

    // paint reads the knobs' visibility to choose between the MIN and MAX captions and the hint
    // text, so the whole panel is repainted below.
    const auto showKnobs = loaded && target && ! processor.errorShown;
    minKnob.setVisible (showKnobs);
    maxKnob.setVisible (showKnobs);
    minKnob.updateText();
    maxKnob.updateText();
    repaint();
}

void VeltraPanel::updateShapeControls()
{
    const auto& layer = processor.layers[(size_t) processor.getCurrentLayer()];
    const auto n = (int) layer.pattern.cells.size();
    const auto s = layer.selection.getStart();
    const auto e = layer.selection.getEnd();
    // The selection is half-open, from s up to but not including e, and equal ends mean nothing is
    // selected. A start beyond the pattern also counts as no selection.
    const auto valid = s != e && s < n && s >= 0;

    typeRow.setSelected (valid ? layer.pattern.cells[(size_t) s].shape : -1);
    // Filling needs a cell outside the selection, copying needs one after it. With 8 cells, a
    // selection from 6 to 8 enables only fill, 2 to 4 enables both and 0 to 8 neither.
    fillButton.setEnabled (valid && (s > 0 || e < n));
    copyNextButton.setEnabled (valid && e < n);
    undoButton.setEnabled (! processor.undoStack.empty());
    redoButton.setEnabled (! processor.redoStack.empty());

    updateGridRow();
    veltraView.repaint();
    // This is the rectangle in which paint draws the slice status, so the two must stay equal.
    repaint (20, 496, 270, 15);
}

void VeltraPanel::updateTransportText()
{
    // A tempo within 0.05 of a whole number loses its decimal: 119.97 shows as "120", while 120.4
    // keeps it.
    const auto x = processor.bpm.load();
    const auto tempo =
        std::abs (x - std::round (x)) < 0.05 ? juce::String ((juce::int64) std::round (x)) : juce::String (x, 1);
    const auto text = tempo + " BPM " + middleDot + " " + juce::String (processor.numerator.load()) + "/"
                      + juce::String (processor.denominator.load());

    // The timer calls this repeatedly, so unchanged text must not cause a new layout.
    if (text == transportText)
        return;

    // Stored before resized, which measures this text to place the undo and redo buttons.
    transportText = text;
    resized();
    repaint (0, 64, 760, 30);
}

void VeltraPanel::updateStartText()
{
    const auto& layer = processor.layers[(size_t) processor.getCurrentLayer()];
    startButton.setText (
        veltra::positionText (layer.start.load(), processor.numerator.load(), processor.denominator.load()));
}

void VeltraPanel::updateGridRow()
{
    // Slightly above 32 so that rounding error doesn't reject 32 itself.
    constexpr double limit = 32.000000001;
    const auto currentLayer = processor.getCurrentLayer();
    const auto& layer = processor.layers[(size_t) currentLayer];

    const auto m = juce::jmax (processor.numerator.load(), 1);
    const auto i = juce::roundToInt (layer.length->load());
    const auto bars = i < veltra::numFixedLengths ? veltra::lengths[juce::jmax (i, 0)].bars
                                                  : (double) processor.customBars[(size_t) currentLayer].load();

    // The set sorts the counts and drops duplicates; 1 is offered for every length.
    std::set<int> choices{ 1 };

    const auto offer = [&choices] (double h)
    {
        if (h >= 1.0 && h <= limit && std::abs (h - std::round (h)) < 1e-9)
            choices.insert ((int) std::round (h));
    };

    const auto f = bars * m;

    // Offers doublings of the total beats. Two bars with a numerator of 4 give 8, 16 and 32; the
    // divisors below add 4, 2 and 1. The test for a positive start matters, since doubling 0 would
    // never end the loop.
    if (f > 0.0 && f <= limit)
        for (auto h = f; h <= limit; h *= 2.0)
            offer (h);

    for (int d = 1; d <= m; ++d)
        if (m % d == 0)
            offer (f / d);

    if (bars >= 1.0)
    {
        const auto r = (int) std::round (bars);

        for (int j = 1; j <= r; ++j)
            if (r % j == 0)
                offer ((double) r / j);
    }

    gridChoices.clearQuick();

    for (const auto choice : choices)
        gridChoices.add (choice);

    // If the pattern's count isn't among the choices, the extra last label shows it in place of
    // the ellipsis and is selected: 5 slices appear as "5" at the end. That label has no entry in
    // gridChoices.
    const auto n = (int) layer.pattern.cells.size();
    const auto index = gridChoices.indexOf (n);

    juce::StringArray labels;

    for (const auto choice : gridChoices)
        labels.add (juce::String (choice));

    labels.add (index >= 0 ? ellipsis : juce::String (n));
    gridRow.setLabels (labels);
    gridRow.setSelected (index >= 0 ? index : labels.size() - 1);
}

//==============================================================================
void VeltraPanel::timerCallback()
{
    updateGridRow();
    updateTransportText();
    updateStartText();

    // The fortieth tick dismisses the error, about four seconds at the 10 Hz set in the
    // constructor. With no instance the error stays.
    if (processor.instance != nullptr && processor.errorShown)
        if (errorTicks++ >= 39)
            processor.dismissError();
}

void VeltraPanel::hostedPluginAboutToChange()
{
    // A plugin's editor must be deleted before the plugin itself, so the window closes ahead of
    // the change.
    hostedWindow.reset();
}

void VeltraPanel::hostedPluginChanged()
{
    if (processor.instance == nullptr)
        hostedWindow.reset();

    // Gives a newly reported error its full display time.
    errorTicks = 0;
    updateTabs();
    updateTargetControls();
    veltraView.repaint();
}

void VeltraPanel::patternChanged()
{
    updateShapeControls();
}

void VeltraPanel::layerChanged()
{
    bindLayer();
    updateTabs();
    updateTargetControls();
    updateShapeControls();
    repaint();
}

void VeltraPanel::startChanged()
{
    updateStartText();
}

void VeltraPanel::customLengthChanged()
{
    updateLengthText();
}
