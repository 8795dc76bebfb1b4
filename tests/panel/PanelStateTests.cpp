/*
 * Checks that the panel's texts, choices and enabled states follow the processor. Most tests
 * change the processor, through its methods, parameters or plain fields, and then read the panel.
 * Some changes reach the controls at once through listeners, while fields such as the tempo are
 * picked up by a timer tick, which the tests trigger themselves. The last tests count those ticks
 * to time how long a load error stays visible.
 */
#include "tests/panel/PanelTestSupport.h"

#include <thread>

namespace veltra::panel::test
{
namespace
{

using PanelState = PanelTest;

// Takes the value in the parameter's own units, such as length choice 5, and converts it to the 0
// to 1 range that the notifying call expects.
void setParameter (VeltraProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// The expected lists hold cell counts up to 32 that suit the length: the divisors of its bar or
// beat count, then doublings. Five bars give 1 and 5, then 10 and 20, while 40 is too many. A
// hundred bars give the divisors up to 25, as 50 is too many. In 6/8 one bar counts as 6, giving
// 1, 2, 3, 6, 12 and 24.
TEST_F (PanelState, GridChoicesFitTheLengthAndTimeSignature)
{
    struct Case
    {
        int choice;     // length choice; 13 is "Custom"
        int customBars; // used with choice 13
        int numerator, denominator;
        std::vector<int> expected;
    };

    const std::vector<int> powers{ 1, 2, 4, 8, 16, 32 };
    const Case cases[] = {
        { 5, 0, 4, 4, powers },              // 1 bar
        { 3, 0, 4, 4, powers },              // 1/4 bar
        { 0, 0, 4, 4, powers },              // 1/32 bar
        { 12, 0, 4, 4, powers },             // 8 bars
        { 13, 16, 4, 4, powers },            // custom 16
        { 7, 0, 4, 4, { 1, 3, 6, 12, 24 } }, // 3 bars
        { 13, 5, 4, 4, { 1, 5, 10, 20 } },
        { 13, 100, 4, 4, { 1, 2, 4, 5, 10, 20, 25 } },
        { 5, 0, 3, 4, { 1, 3, 6, 12, 24 } },
        { 5, 0, 6, 8, { 1, 2, 3, 6, 12, 24 } },
        { 5, 0, 7, 4, { 1, 7, 14, 28 } },
        { 5, 0, 0, 4, { 1, 2, 4, 8, 16, 32 } }, // a numerator of 0 counts as 1
        { 5, 0, 1, 4, { 1, 2, 4, 8, 16, 32 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.choice) + " " + juce::String (c.customBars) + " at " + juce::String (c.numerator)
                      + "/" + juce::String (c.denominator));

        // A custom length needs its bar count along with the choice, so it goes through the
        // processor's method. The other choices are fully described by the parameter value.
        if (c.choice == 13)
            processor.setLengthInBars (0, c.customBars);
        else
            setParameter (processor, "length", (float) c.choice);

        processor.numerator = c.numerator;
        processor.denominator = c.denominator;
        // Called directly because the time signature fields were only just written and no tick has
        // run since.
        panel->updateGridRow();

        EXPECT_EQ (std::vector<int> (panel->gridChoices.begin(), panel->gridChoices.end()), c.expected);
    }
}

TEST_F (PanelState, AHostNumeratorBeyondAnyTimeSignatureReachesThePanelAsFourFour)
{
    // The grid row walks the numerator's divisors on every tick: 2^31-1 of them would never end.
    struct HostPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeSignature (TimeSignature { std::numeric_limits<int>::max(), 4 });
            return info;
        }
    } playHead;

    processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // The play head is read while a block is processed, so an otherwise pointless silent block is
    // needed to bring the time signature in.
    processor.processBlock (buffer, midi);
    // The play head is a local object, so the processor must not keep its address beyond this
    // test.
    processor.setPlayHead (nullptr);

    torvane::test::tick (*panel);
    // The whole signature falls back to 4/4. The limit is applied in the processor, so the panel
    // never sees the huge number.
    EXPECT_EQ (processor.numerator.load(), 4);
    EXPECT_EQ (std::vector<int> (panel->gridChoices.begin(), panel->gridChoices.end()),
               (std::vector<int> { 1, 2, 4, 8, 16, 32 }));
    EXPECT_TRUE (panel->transportText.endsWith ("4/4")) << panel->transportText;
}

TEST_F (PanelState, GridRowEndsWithTheOddCountOrAnEllipsis)
{
    setParameter (processor, "length", 5.0f);
    processor.setGrid (0, 4);
    panel->updateGridRow();
    EXPECT_EQ (panel->gridRow.labels, juce::StringArray (juce::String ("1"), "2", "4", "8", "16", "32", ellipsis));
    // Four cells is the third choice, index 2. The ellipsis holds the last place for counts that
    // are not in the list.
    EXPECT_EQ (panel->gridRow.selected, 2);

    // Five is no regular choice for one 4/4 bar, so it takes the place of the ellipsis and is
    // selected there, at index 6. No explicit update is needed, because setGrid notifies the
    // panel.
    processor.setGrid (0, 5);
    EXPECT_EQ (panel->gridRow.labels, juce::StringArray ({ "1", "2", "4", "8", "16", "32", "5" }));
    EXPECT_EQ (panel->gridRow.selected, 6);
}

TEST_F (PanelState, TransportTextRoundsTempoNearWholeNumbers)
{
    // The tempo is rounded to one decimal and a zero decimal is dropped: 120.02 becomes 120.0 and
    // reads "120", 120.06 reads "120.1", and 99.97 carries over to "100".
    const std::pair<double, const char*> cases[] = {
        { 120.02, "120 BPM \xc2\xb7 4/4" },
        { 120.06, "120.1 BPM \xc2\xb7 4/4" },
        { 99.97, "100 BPM \xc2\xb7 4/4" },
        { 87.5, "87.5 BPM \xc2\xb7 4/4" },
    };

    for (const auto& [tempo, text] : cases)
    {
        processor.bpm = tempo;
        torvane::test::tick (*panel);
        EXPECT_EQ (panel->transportText, juce::String::fromUTF8 (text)) << tempo;
    }

    processor.numerator = 6;
    processor.denominator = 8;
    torvane::test::tick (*panel);
    EXPECT_TRUE (panel->transportText.endsWith ("6/8"));
}

TEST_F (PanelState, LengthTextFollowsTheParameterAndTheCustomCount)
{
    EXPECT_EQ (panel->lengthMenu.text, veltra::lengths[juce::roundToInt (layer().length->load())].label);

    setParameter (processor, "length", 2.0f);
    EXPECT_EQ (panel->lengthMenu.text, "1/8 bar");

    const std::pair<int, const char*> custom[] = {
        { 1, "1 bar" }, { 2, "2 bars" }, { 256, "256 bars" }, { 12, "12 bars" }
    };

    for (const auto& [bars, text] : custom)
    {
        // Written straight to the field, which notifies nobody. After the first pass the length is
        // already 13, so setting it again changes nothing either, and the explicit
        // customLengthChanged call is what refreshes the text.
        processor.customBars[0] = bars;
        setParameter (processor, "length", 13.0f);
        panel->customLengthChanged();
        EXPECT_EQ (panel->lengthMenu.text, text);
    }

    // Host automation from another thread arrives through the attachment's asynchronous update.
    auto* length = processor.parameters.getParameter ("length");
    std::thread host ([length] { length->setValueNotifyingHost (length->convertTo0to1 (8.0f)); });
    host.join();
    // The thread has finished, but the message loop has not run since, so the text must still be
    // the old one. Only the pumping below delivers the update.
    EXPECT_NE (panel->lengthMenu.text, "4 bars");
    EXPECT_TRUE (veltra::test::pumpUntil ([this] { return panel->lengthMenu.text == "4 bars"; }));
}

TEST_F (PanelState, TargetControlsFollowThePluginAndTheTarget)
{
    const auto emDash = juce::String::fromUTF8 ("\xe2\x80\x94");

    EXPECT_EQ (panel->pluginMenu.text, "No plugin");
    EXPECT_TRUE (panel->pluginMenu.dim);
    EXPECT_FALSE (panel->editButton.isEnabled());
    EXPECT_FALSE (panel->mapButton.isEnabled());
    EXPECT_FALSE (panel->parameterMenu.isEnabled());
    EXPECT_FALSE (panel->minKnob.isVisible());
    EXPECT_EQ (panel->layerTabs.captions, juce::StringArray (emDash, emDash, emDash, emDash));

    // With a plug-in but no target, the plug-in controls come alive while the parameter menu stays
    // dim and the knobs stay hidden.
    loadSynth();
    EXPECT_EQ (panel->pluginMenu.text, veltra::fixture::synthBundle.name);
    EXPECT_FALSE (panel->pluginMenu.dim);
    EXPECT_TRUE (panel->editButton.isEnabled());
    EXPECT_TRUE (panel->mapButton.isEnabled());
    EXPECT_TRUE (panel->parameterMenu.isEnabled());
    EXPECT_EQ (panel->parameterMenu.text, emDash);
    EXPECT_TRUE (panel->parameterMenu.dim);
    EXPECT_FALSE (panel->minKnob.isVisible());

    processor.setTargetIndex (parameterNamed ("Cutoff"));
    EXPECT_EQ (panel->parameterMenu.text, "Cutoff");
    EXPECT_FALSE (panel->parameterMenu.dim);
    EXPECT_TRUE (panel->minKnob.isVisible());
    EXPECT_TRUE (panel->maxKnob.isVisible());
    EXPECT_EQ (panel->layerTabs.captions[0], "Cutoff");
    EXPECT_EQ (panel->layerTabs.hasTarget, juce::Array<bool> ({ true, false, false, false }));
    EXPECT_EQ (panel->minKnob.getValue(), 0.0);
    EXPECT_EQ (panel->maxKnob.getValue(), 1.0);

    // Only the first layer has a target, so the knobs disappear on the others. The plugin menu is
    // locked there and opens again on the first layer.
    for (int l = 1; l < 4; ++l)
    {
        processor.setCurrentLayer (l);
        EXPECT_TRUE (panel->pluginMenu.locked) << l;
        EXPECT_FALSE (panel->minKnob.isVisible());
        EXPECT_EQ (panel->layerTabs.current, l);
    }

    processor.setCurrentLayer (0);
    EXPECT_FALSE (panel->pluginMenu.locked);
    EXPECT_TRUE (panel->minKnob.isVisible());

    processor.unload();
    EXPECT_EQ (panel->pluginMenu.text, "No plugin");
    EXPECT_FALSE (panel->minKnob.isVisible());
}

TEST_F (PanelState, SwitchingLayersRebindsEveryLayerControl)
{
    // Parameter IDs count layers from one, so the suffix 2 belongs to layers[1]. The values are
    // set while the first layer is shown, which proves that they appear only after the switch.
    setParameter (processor, "length2", 9.0f);
    setParameter (processor, "oneShot2", 1.0f);
    setParameter (processor, "min2", 0.25f);
    setParameter (processor, "max2", 0.75f);
    processor.setStart (1, 4.0);

    EXPECT_FALSE (panel->modeSwitch.oneShot);
    processor.setCurrentLayer (1);

    EXPECT_EQ (panel->lengthMenu.text, "5 bars");
    EXPECT_TRUE (panel->modeSwitch.oneShot);
    // No plug-in is loaded, so the knobs are hidden here. They are bound to the layer's range all
    // the same.
    EXPECT_DOUBLE_EQ (panel->minKnob.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (panel->maxKnob.getValue(), 0.75);
    // A start of 4.0 in 4/4 is one full bar in, which reads as the first position of bar 2.
    EXPECT_EQ (panel->startButton.text, "2.1.1");

    // The controls now edit the second layer, and leave the first alone.
    panel->changeMode (false);
    EXPECT_LT (processor.layers[1].oneShot->load(), 0.5f);
    panel->maxKnob.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.layers[1].max->load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.layers[0].max->load(), 1.0f);

    // The double-click value is the bound parameter's default.
    EXPECT_TRUE (panel->minKnob.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (panel->minKnob.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (panel->maxKnob.getDoubleClickReturnValue(), 1.0);
}

TEST_F (PanelState, ShapeControlsAndArrowsFollowSelectionAndHistory)
{
    numberedCells (8);
    EXPECT_FALSE (panel->fillButton.isEnabled());
    EXPECT_FALSE (panel->copyNextButton.isEnabled());
    EXPECT_EQ (panel->typeRow.selected, -1);
    EXPECT_FALSE (panel->undoButton.isEnabled());

    struct Case
    {
        juce::Range<int> selection;
        bool fill, copyNext;
    };

    // Selections are half-open ranges over 8 cells. Fill needs cells outside the selection, so 0
    // to 8 disables it. Copying to the next cells needs room behind the selection: 2 to 4 has it,
    // while 5 to 8 ends with the last cell.
    const Case cases[] = {
        { { 2, 4 }, true, true },
        { { 0, 8 }, false, false },
        { { 5, 8 }, true, false },
        { { 0, 3 }, true, true },
    };

    for (const auto& c : cases)
    {
        processor.setSelection (c.selection);
        EXPECT_EQ (panel->fillButton.isEnabled(), c.fill) << c.selection.getStart();
        EXPECT_EQ (panel->copyNextButton.isEnabled(), c.copyNext) << c.selection.getStart();
        EXPECT_EQ (panel->typeRow.selected, veltra::hold);
    }

    // Changes the grid from 8 to 4 cells, which creates the one history step that the rest of the
    // test undoes.
    processor.setGrid (0, 4);
    EXPECT_TRUE (panel->undoButton.isEnabled());
    EXPECT_FALSE (panel->redoButton.isEnabled());

    // An undo that changes the current layer rebinds before the shape controls follow.
    processor.setCurrentLayer (2);
    processor.undo();
    EXPECT_EQ (processor.getCurrentLayer(), 0);
    EXPECT_EQ (panel->layerTabs.current, 0);
    EXPECT_EQ (panel->gridRow.labels.size(), 7);
    // The choices are 1, 2, 4, 8 and so on, so the restored count of 8 stands at index 3.
    EXPECT_EQ (panel->gridRow.selected, 3); // 8 cells again
    EXPECT_FALSE (panel->undoButton.isEnabled());
    EXPECT_TRUE (panel->redoButton.isEnabled());
}

TEST_F (PanelState, LoadErrorIsDismissedOnTheFortiethTick)
{
    loadSynth();
    processor.selectBundle (juce::File (veltra::fixture::emptyBundle.path));
    ASSERT_TRUE (processor.errorShown);
    EXPECT_FALSE (panel->minKnob.isVisible());
    const auto error = processor.statusText;

    // Half of the waiting time passes before the second error. If the count went on from 20, the
    // error would already disappear during the 39 ticks below.
    torvane::test::tick (*panel, 20);
    processor.selectBundle (juce::File (veltra::fixture::notABundle.path)); // a second error restarts the count
    EXPECT_EQ (panel->errorTicks, 0);

    torvane::test::tick (*panel, 39);
    EXPECT_TRUE (processor.errorShown);

    torvane::test::tick (*panel);
    EXPECT_FALSE (processor.errorShown);
    // The status goes back to the loaded plug-in's name, because a failed choice leaves the
    // earlier plug-in in place.
    EXPECT_EQ (processor.statusText, veltra::fixture::synthBundle.name);
    EXPECT_EQ (panel->errorTicks, 0);
}

// Without a plug-in there is no name to return to, so the ticks are not counted at all and the
// error outlasts far more than 40 of them.
TEST_F (PanelState, ErrorWithoutPluginStaysUntilTheNextLoad)
{
    processor.selectBundle (juce::File (veltra::fixture::emptyBundle.path));
    ASSERT_TRUE (processor.errorShown);

    torvane::test::tick (*panel, 100);
    EXPECT_TRUE (processor.errorShown);
    EXPECT_EQ (panel->errorTicks, 0);

    loadSynth();
    EXPECT_FALSE (processor.errorShown);
}

} // namespace
} // namespace veltra::panel::test
