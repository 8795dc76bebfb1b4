/*
 * Runs edits on a processor and checks that they undo and redo as whole steps, that out-of-range
 * input is clamped and that min and max never stay crossed. The fixture turns what a step may
 * change into one string, so whole states can be compared before an edit, after it and after each
 * undo or redo. It also registers a log as a listener, which shows which notifications went out
 * and lets a callback look at the processor while one is being delivered. Several tests clear the
 * undo stack after their setup, because setup calls such as setGrid can record steps too.
 */
#include "ProcessorFixture.h"

#include <thread>

namespace veltra::test
{
namespace
{

/** Everything undo may change, so that a step can be compared as a whole. */
struct Fingerprint
{
    std::string value;
    bool operator== (const Fingerprint& other) const { return value == other.value; }
    bool operator!= (const Fingerprint& other) const { return value != other.value; }
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Fingerprint. Without it a failed comparison would show the object's bytes instead of the
// readable state.
void PrintTo (const Fingerprint& f, std::ostream* os) { *os << f.value; }

// GoogleTest builds a new fixture object for each test. Within a test the rows of a table share
// one processor, so a row starts from what the rows before it left unless the loop resets it.
class Editing : public ProcessorTest
{
public:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        // Added after the base set-up, so the log holds nothing that was sent during it.
        processor.addListener (&log);
    }

    // The log belongs to this class and is destroyed before the base class members, so it must be
    // unregistered while it is still alive.
    void TearDown() override { processor.removeListener (&log); }

    // Covers every layer, not just the edited one, so a step that leaks into another layer or
    // restores the wrong one shows up as a difference. The audio copies are left out;
    // expectPublished checks those.
    Fingerprint fingerprint()
    {
        juce::String s;
        s << "layer " << processor.getCurrentLayer() << "\n";

        for (int i = 0; i < VeltraProcessor::numLayers; ++i)
        {
            const auto& layer = processor.layers[(size_t) i];
            s << i << ": " << describe (layer.pattern) << " sel " << layer.selection.getStart() << ".." << layer.selection.getEnd()
              << " start " << layer.start.load() << " bars " << processor.customBars[(size_t) i].load();

            // These values live in parameters rather than in the layer, so they have to be read
            // separately.
            for (auto* name : { "length", "min", "max", "oneShot" })
                s << " " << name << "=" << raw (name, i);

            s << "\n";
        }

        return { s.toStdString() };
    }

    /** The audio copies must always match the edit copies after an edit or a step. */
    void expectPublished()
    {
        // The fingerprint reads only the edit copy, so an undo that restored the cells but forgot
        // to publish them would pass there and fail here.
        for (int i = 0; i < VeltraProcessor::numLayers; ++i)
            EXPECT_EQ (describe (processor.layers[(size_t) i].audioPattern), describe (processor.layers[(size_t) i].pattern)) << "layer " << i;
    }

    /** A complete user gesture on a layer parameter. */
    void gesture (const char* name, int layer, float plainValue)
    {
        // The begin and end calls are what make this a user edit: it records one undo step, while
        // a plain setRaw records none. The host call takes a normalised value, hence the
        // conversion from the plain one.
        auto& p = param (name, layer);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
        p.endChangeGesture();
    }

    void editFirstCell (float a)
    {
        // The push comes first because the step has to hold the state before the edit, and
        // editCells records nothing by itself. The edit goes to the current layer, and the range {
        // 0, 1 } excludes its end, so only cell 0 changes.
        processor.pushUndo();
        processor.editCells ({ 0, 1 }, [a] (int, Cell& c) { c = holdCell (a); });
    }

    NotificationLog log;
};

//==============================================================================
TEST_F (Editing, EveryKindOfStepUndoesAndRedoes)
{
    struct Case
    {
        const char* name;
        std::function<void (Editing&)> edit;
    };

    // Each edit runs on layer 3 (index 2), so layer-numbered parameter IDs are exercised.
    const Case cases[] = {
        { "cell edit through editCells", [] (Editing& t) { t.editFirstCell (0.9f); } },
        { "direct cell write", [] (Editing& t) {
              // Going around editCells means doing its surroundings by hand: push before the first
              // write, publish after the last. The selection changes as well, and undo must bring
              // it back with the cells.
              t.processor.pushUndo();
              t.processor.layers[2].pattern.cells[1] = sawCell (0.1f, 0.7f);
              t.processor.layers[2].selection = { 1, 3 };
              t.processor.publishPattern (2);
          } },
        { "grid grows", [] (Editing& t) { t.processor.setGrid (2, 12); } },
        { "grid shrinks", [] (Editing& t) { t.processor.setGrid (2, 2); } },
        { "start", [] (Editing& t) { t.processor.changeStart (3.5); } },
        { "min gesture", [] (Editing& t) { t.gesture ("min", 2, 0.3f); } },
        { "max gesture that pushes min down", [] (Editing& t) { t.gesture ("max", 2, 0.2f); } },
        { "custom length", [] (Editing& t) { t.processor.setLengthInBars (2, 12); } },
        { "fixed length", [] (Editing& t) { t.processor.setLengthInBars (2, 3); } },
        { "one shot", [] (Editing& t) { t.gesture ("oneShot", 2, 1.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Needed for the edits that name no layer, such as changeStart and editCells, which act on
        // the current one.
        processor.setCurrentLayer (2);
        processor.setGrid (2, 6);
        processor.setSelection ({ 2, 4 });
        // Min at 0.4 gives the later max gesture something to push: moving max to 0.2 drags min
        // down to 0.2, and a single undo must restore both.
        setRaw ("min", 2, 0.4f);
        // The setup may have recorded a step and the previous case ended on an undo, so both
        // stacks are emptied to make the sizes below belong to this case alone.
        processor.undoStack.clear();
        processor.redoStack.clear();

        const auto before = fingerprint();
        c.edit (*this);
        const auto after = fingerprint();
        // Guards against an edit that does nothing, for which the comparison after undo would hold
        // without proving anything.
        ASSERT_NE (before, after);
        ASSERT_EQ (processor.undoStack.size(), 1u);

        processor.undo();
        EXPECT_EQ (fingerprint(), before);
        EXPECT_EQ (processor.undoStack.size(), 0u) << "undo records nothing on the undo stack";
        EXPECT_EQ (processor.redoStack.size(), 1u);
        expectPublished();

        processor.redo();
        EXPECT_EQ (fingerprint(), after) << "redo brings back exactly the edited state";
        EXPECT_EQ (processor.undoStack.size(), 1u);
        EXPECT_EQ (processor.redoStack.size(), 0u);
        expectPublished();

        processor.undo();
        EXPECT_EQ (fingerprint(), before) << "undo and redo alternate between the same two states";
    }
}

TEST_F (Editing, UndoOnAnotherLayerSwitchesToItFirst)
{
    processor.setCurrentLayer (1);
    processor.setSelection ({ 1, 2 });
    const auto cellsBefore = describe (processor.layers[1].pattern);
    editFirstCell (0.9f);
    const auto cellsAfter = describe (processor.layers[1].pattern);

    processor.setCurrentLayer (0);
    // Switched on here to show that an undo that changes the layer also turns it off.
    processor.mapMode = true;
    // No layer has index -1, so the check below also fails if no pattern notification arrives.
    int layerWhenCellsChanged = -1;
    log.events.clear();
    log.onEvent = [&] (const std::string& e) {
        // Runs in the middle of undo. A listener that reads the current layer when the pattern
        // changes must already find layer 1, not the layer that was showing before.
        if (e == "pattern")
            layerWhenCellsChanged = processor.getCurrentLayer();
    };

    processor.undo();

    EXPECT_EQ (processor.getCurrentLayer(), 1);
    EXPECT_FALSE (processor.mapMode.load());
    EXPECT_EQ (describe (processor.layers[1].pattern), cellsBefore);
    EXPECT_EQ (processor.layers[1].selection, juce::Range<int> (1, 2));
    EXPECT_EQ (log.events, (std::vector<std::string> { "layer", "pattern" }));
    EXPECT_EQ (layerWhenCellsChanged, 1);
    expectPublished();

    // Redo starts from a third layer to show that it goes to the layer of the step, not to the one
    // where undo was called.
    processor.setCurrentLayer (3);
    processor.redo();
    EXPECT_EQ (processor.getCurrentLayer(), 1);
    EXPECT_EQ (describe (processor.layers[1].pattern), cellsAfter);
}

TEST_F (Editing, UndoOfACustomLengthRestoresTheBarCountBeforeTheChoice)
{
    // 12 bars has no fixed choice, so the length parameter goes to 13, which is Custom, and the
    // bar count is kept in customBars. Before this call they were 5 and 16, the values undo must
    // return to.
    processor.setLengthInBars (0, 12);
    ASSERT_EQ (raw ("length", 0), 13.0f);
    ASSERT_EQ (processor.customBars[0].load(), 12);

    float choiceWhenBarsChanged = -1.0f;
    int barsWhenBarsChanged = -1;
    log.events.clear();
    log.onEvent = [&] (const std::string& e) {
        // Samples both values while undo is half done: the count must already be 16 while the
        // choice still reads 13.
        if (e == "customLength")
        {
            choiceWhenBarsChanged = raw ("length", 0);
            barsWhenBarsChanged = processor.customBars[0].load();
        }
    };

    processor.undo();

    EXPECT_EQ (processor.customBars[0].load(), 16);
    EXPECT_EQ (raw ("length", 0), 5.0f);
    EXPECT_EQ (barsWhenBarsChanged, 16);
    EXPECT_EQ (choiceWhenBarsChanged, 13.0f) << "the bar count comes back before the choice";
    EXPECT_LT (log.indexOf ("customLength"), log.indexOf ("pattern"));
}

TEST_F (Editing, HistoryKeepsFiftyStepsAndNewStepsClearRedo)
{
    // Writes 0.00 up to 0.50 in 51 steps, one more than the history holds, so the step recorded
    // before the first write is dropped.
    for (int i = 0; i < 51; ++i)
        editFirstCell ((float) i / 100.0f);

    EXPECT_EQ (processor.undoStack.size(), 50u);

    // Ten calls more than there are steps; the surplus ones must neither change the cell nor add
    // to the redo stack.
    for (int i = 0; i < 60; ++i)
        processor.undo();

    // The oldest step left holds the state after the first edit, whose value was 0 / 100.
    EXPECT_EQ (processor.layers[0].pattern.cells[0].a, 0.0f) << "the first edit can no longer be undone";
    EXPECT_EQ (processor.redoStack.size(), 50u);

    struct Case
    {
        const char* name;
        std::function<void (Editing&)> step;
    };

    // The start moves by one from wherever it is, because setting it to its present value would
    // record no step and leave nothing to test.
    const Case newSteps[] = {
        { "cell edit", [] (Editing& t) { t.editFirstCell (0.5f); } },
        { "grid", [] (Editing& t) { t.processor.setGrid (0, 9); } },
        { "start", [] (Editing& t) { t.processor.changeStart (t.processor.layers[0].start.load() + 1.0); } },
        { "gesture", [] (Editing& t) { t.gesture ("max", 0, 0.7f); } },
        { "length", [] (Editing& t) { t.processor.setLengthInBars (0, 20); } },
    };

    for (const auto& c : newSteps)
    {
        SCOPED_TRACE (c.name);
        editFirstCell (0.25f);
        processor.undo();
        // Without an entry waiting on the redo stack, the check after the step would pass even if
        // nothing had been cleared.
        ASSERT_FALSE (processor.redoStack.empty());

        c.step (*this);

        EXPECT_TRUE (processor.redoStack.empty());
    }
}

TEST_F (Editing, UndoAndRedoWithNothingToTakeDoNothing)
{
    const auto before = fingerprint();
    log.events.clear();

    processor.undo();
    processor.redo();

    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (fingerprint(), before);
}

TEST_F (Editing, OperationsThatRecordNoStep)
{
    // Brings the layer to 4 cells and may record a step, which is then cleared; the second call
    // with the same count is the one under test.
    processor.setGrid (1, 4);
    processor.undoStack.clear();

    processor.setGrid (1, 4);
    processor.changeStart (-3.0); // the start is 0 already
    processor.changeStart (0.0);
    processor.setSelection ({ 1, 3 });
    // Unlike changeStart, setStart takes a layer and records no step even when the value is new.
    processor.setStart (2, 5.0);
    processor.setCurrentLayer (3);
    processor.editCells ({ 0, 1 }, [] (int, Cell& c) { c.a = 0.1f; });

    EXPECT_TRUE (processor.undoStack.empty());
    EXPECT_EQ (processor.layers[0].start.load(), 0.0);
}

//==============================================================================
TEST_F (Editing, SelectionIsClampedToTheCells)
{
    processor.setGrid (0, 8);

    struct Case
    {
        int start, end, expectedStart, expectedEnd;
    };

    // With 8 cells the start is held to 0..7 and the end to at least one past it and at most 8. So
    // { 10, 12 } becomes 7..8 and { -5, -2 } becomes 0..1: a range that held something never turns
    // empty. An empty range such as { 4, 4 } becomes 0..0.
    const Case cases[] = {
        { 2, 99, 2, 8 }, { 10, 12, 7, 8 }, { -3, 0, 0, 1 }, { 4, 4, 0, 0 }, { 0, 8, 0, 8 }, { 3, 5, 3, 5 }, { -5, -2, 0, 1 }, { 7, 100, 7, 8 },
    };

    for (const auto& c : cases)
    {
        log.events.clear();
        processor.setSelection ({ c.start, c.end });
        EXPECT_EQ (processor.layers[0].selection, juce::Range<int> (c.expectedStart, c.expectedEnd)) << c.start << ".." << c.end;
        EXPECT_EQ (log.events, (std::vector<std::string> { "pattern" }));
    }
}

TEST_F (Editing, GridIsClampedAndGrowsWithRandomCellsThatRedoKeeps)
{
    struct Case
    {
        int layer, cells, expectedLayer, expectedCells;
    };

    // Layers are clamped to 0..3 and cell counts to 1..64, so layer 7 means layer 3 and -1 means
    // layer 0. The last row therefore resizes the layer that the first row cut to one cell.
    const Case cases[] = { { 0, 0, 0, 1 }, { 1, 100, 1, 64 }, { 7, 5, 3, 5 }, { -1, 3, 0, 3 } };

    for (const auto& c : cases)
    {
        processor.setGrid (c.layer, c.cells);
        EXPECT_EQ (processor.layers[(size_t) c.expectedLayer].pattern.cells.size(), (size_t) c.expectedCells)
            << c.layer << ", " << c.cells;
        EXPECT_EQ (processor.layers[(size_t) c.expectedLayer].audioPattern.cells.size(), (size_t) c.expectedCells);
    }

    processor.setCurrentLayer (2);
    processor.setGrid (2, 4);
    processor.setSelection ({ 1, 3 });
    const auto shorter = describe (processor.layers[2].pattern);

    processor.setGrid (2, 10);
    const auto grown = describe (processor.layers[2].pattern);
    // Growing drops the selection, which is why the undo below has to bring back 1..3.
    EXPECT_EQ (processor.layers[2].selection, juce::Range<int> (0, 0));
    // Comparing prefixes works only while describe writes the cells in order and puts nothing that
    // depends on their number in front.
    EXPECT_EQ (grown.substr (0, shorter.size()), shorter) << "growing keeps the cells that were there";

    processor.undo();
    EXPECT_EQ (describe (processor.layers[2].pattern), shorter);
    EXPECT_EQ (processor.layers[2].selection, juce::Range<int> (1, 3));

    processor.redo();
    // Growing again would draw other random cells, so redo has to restore the stored pattern
    // instead of repeating the call.
    EXPECT_EQ (describe (processor.layers[2].pattern), grown) << "redo brings back the same random cells";
}

//==============================================================================
TEST_F (Editing, LengthInBarsPicksAFixedChoiceOrCustom)
{
    struct Case
    {
        int bars;
        float choice;
        int customBars;
    };

    // The fixed lengths tried here land on bars + 4, so 3 bars gives choice 7; 9 and above give
    // 13, Custom. Bars are clamped to 1..256, so 0 counts as 1 and 300 as 256. A fixed choice
    // leaves customBars alone, so the row order matters: the row with 0 still expects the 9 stored
    // just before it.
    const Case cases[] = { { 16, 13, 16 }, { 3, 7, 16 }, { 1, 5, 16 }, { 8, 12, 16 }, { 9, 13, 9 }, { 0, 5, 9 }, { 300, 13, 256 }, { 256, 13, 256 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bars);
        const auto steps = processor.undoStack.size();
        log.events.clear();

        processor.setLengthInBars (1, c.bars);

        EXPECT_EQ (raw ("length", 1), c.choice);
        EXPECT_EQ (processor.customBars[1].load(), c.customBars);
        // This holds even for the last row, which asks for the 256 bars already set.
        EXPECT_EQ (processor.undoStack.size(), steps + 1) << "the length gesture records one step";
        EXPECT_TRUE (log.contains ("customLength"));
    }
}

TEST_F (Editing, SecondCustomCommitStillReachesParameterListeners)
{
    struct CountingListener : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } listener;

    processor.setLengthInBars (0, 16);
    ASSERT_EQ (raw ("length", 0), 13.0f);
    EXPECT_EQ (processor.customBars[0].load(), 16);

    // Attached only after the first commit, so it counts just the second one, where the choice
    // goes from 13 to 13.
    param ("length", 0).addListener (&listener);
    processor.setLengthInBars (0, 32);
    param ("length", 0).removeListener (&listener);

    EXPECT_EQ (processor.customBars[0].load(), 32);
    EXPECT_GE (listener.changes, 1) << "the choice stays Custom, yet listeners hear of the new count";
    // The text is built from the bar count, so the same choice now reads differently. A listener
    // that shows it depends on the repeated notification.
    EXPECT_EQ (param ("length", 0).getCurrentValueAsText(), "Custom (32 bars)");

    processor.undo();
    EXPECT_EQ (processor.customBars[0].load(), 16);
    EXPECT_EQ (raw ("length", 0), 13.0f);
}

//==============================================================================
TEST_F (Editing, RangePushFromAHostThreadWaitsForTheMessageThread)
{
    setRaw ("min", 1, 0.6f);
    setRaw ("max", 1, 0.9f);
    processor.undoStack.clear();

    // Joining before the checks, without running the message loop, freezes the moment between the
    // change and the push: max is 0.3 while min is still 0.6.
    std::thread automation ([this] { setRaw ("max", 1, 0.3f); });
    automation.join();

    EXPECT_EQ (raw ("min", 1), 0.6f) << "nothing moves off the message thread";
    // Pumping delivers the pending push. The bound that moved last wins, so min follows max down
    // to 0.3, and since no gesture was involved no step is recorded.
    ASSERT_TRUE (pumpUntil ([this] { return raw ("min", 1) == 0.3f; }));
    EXPECT_EQ (raw ("max", 1), 0.3f);
    EXPECT_TRUE (processor.undoStack.empty());

    // The same from the other side: min raised above max.
    std::thread raise ([this] { setRaw ("min", 1, 0.8f); });
    raise.join();
    ASSERT_TRUE (pumpUntil ([this] { return raw ("max", 1) == 0.8f; }));
    EXPECT_EQ (raw ("min", 1), 0.8f);
    EXPECT_TRUE (processor.undoStack.empty());
}

TEST_F (Editing, RangePushOnTheMessageThreadHappensAtOnce)
{
    struct Case
    {
        const char* moved;
        float value, expectedMin, expectedMax;
    };

    // Starting from min 0.4, max 0.6 each time.
    const Case cases[] = { { "min", 0.9f, 0.9f, 0.9f }, { "max", 0.1f, 0.1f, 0.1f }, { "min", 0.5f, 0.5f, 0.6f }, { "max", 0.4f, 0.4f, 0.4f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.moved) + " to " + std::to_string (c.value));
        // Opening max fully first means the bounds never cross during the setup, so no push
        // disturbs the starting values.
        setRaw ("max", 3, 1.0f);
        setRaw ("min", 3, 0.4f);
        setRaw ("max", 3, 0.6f);
        processor.undoStack.clear();

        setRaw (c.moved, 3, c.value);

        EXPECT_EQ (raw ("min", 3), c.expectedMin);
        EXPECT_EQ (raw ("max", 3), c.expectedMax);
        EXPECT_TRUE (processor.undoStack.empty());
    }

    // Through a user gesture only the gesture is a step, and undo brings both bounds back.
    setRaw ("max", 3, 0.6f);
    setRaw ("min", 3, 0.4f);
    processor.undoStack.clear();
    gesture ("min", 3, 0.95f);
    EXPECT_EQ (raw ("max", 3), 0.95f);
    // The push of max from 0.6 to 0.95 belongs to the same step as the gesture on min; a second
    // entry would make the user undo twice.
    EXPECT_EQ (processor.undoStack.size(), 1u);

    processor.undo();
    EXPECT_EQ (raw ("min", 3), 0.4f);
    EXPECT_EQ (raw ("max", 3), 0.6f);
    EXPECT_TRUE (processor.undoStack.empty());
}

TEST_F (Editing, ANaNBoundFromTheHostGoesBackToItsDefault)
{
    struct Case
    {
        const char* bound;
        bool onMessageThread;
        float expectedMin, expectedMax;
    };

    // From min 0.3, max 0.6; a NaN orders with nothing, so it used to push back and forth without end.
    const Case cases[] = {
        { "min", true, 0.0f, 0.6f },
        { "max", true, 0.3f, 1.0f },
        { "min", false, 0.0f, 0.6f },
        { "max", false, 0.3f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.bound) + (c.onMessageThread ? " on the message thread" : " from a host thread"));
        setRaw ("min", 2, 0.3f);
        setRaw ("max", 2, 0.6f);
        processor.undoStack.clear();

        auto& p = param (c.bound, 2);
        const auto nan = std::numeric_limits<float>::quiet_NaN();

        if (c.onMessageThread)
        {
            // Passed on without conversion, because the host call takes the normalised value
            // directly.
            p.setValueNotifyingHost (nan);
        }
        else
        {
            std::thread automation ([&p, nan] { p.setValueNotifyingHost (nan); });
            automation.join();
        }

        // Waits for finite values rather than the expected ones, so a wrong but finite result is
        // reported by the comparisons below instead of as a failed wait.
        ASSERT_TRUE (pumpUntil ([this] { return std::isfinite (raw ("min", 2)) && std::isfinite (raw ("max", 2)); }));
        EXPECT_EQ (raw ("min", 2), c.expectedMin);
        EXPECT_EQ (raw ("max", 2), c.expectedMax);
        EXPECT_TRUE (processor.undoStack.empty());
    }
}

} // namespace
} // namespace veltra::test
