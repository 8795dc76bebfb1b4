#pragma once

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The pattern view: the current layer's cells drawn as one continuous curve,
    with the selection, the grid, the play head and the handles of the selected
    blocks, and the mouse editing of those cells.

    It always shows the processor's current layer and reads that layer's edit copy
    and selection directly on the message thread. Cell edits go through the
    processor's pushUndo, setSelection and editCells, so every press that changes
    cells records exactly one undo step. A 30 Hz timer repaints the view when the
    layer's play-head phase or play state moves; everything else is repainted by
    the owner after a pattern, layer, length or hosted-plug-in change.

    A press ends by itself when the layer, its cells or its selection change from
    outside it (undo, redo, paste, a layer switch, a restore): its later drag events
    then write nothing.
*/
class VeltraView : public juce::Component, public juce::Timer, private VeltraProcessor::Listener
{
public:
    /** A grab point of the view. */
    struct Handle
    {
        int kind = 0;   ///< 0 none, 1 block start, 2 block end, 3 drawn point
        int cell = -1;  ///< first cell of the handle's block
        int point = -1; ///< index of the drawn point in the block's merged cell (kind 3), else -1
        float x = 0.0f; ///< position in view pixels
        float y = 0.0f;
        float value = 0.0f; ///< the value 0..1 that the handle shows
    };

    /** Which end of each cell a spread (or a group move) lines up. */
    enum class Ends
    {
        higher,
        lower,
        both
    };

    /** Starts the 30 Hz play-head timer and listens to the processor; the view
        shows the processor's current layer. */
    explicit VeltraView (VeltraProcessor& processor);
    ~VeltraView() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The handles of every block that overlaps the current layer's selection,
        left to right; empty for an empty selection. */
    std::vector<Handle> getHandles() const;

    /** The point of the given cell (at that index) that the spread preview passes through. */
    juce::Point<float> spreadPoint (const veltra::Cell& cell, int index) const;

    //==============================================================================
    /** Geometry shared by drawing and editing, for the view's current size and the
        current layer's cell count. */
    float xOf (int cell) const;
    float yOf (float value) const;
    float plotWidth() const;
    float plotHeight() const;
    bool inPlot (juce::Point<float> position) const;

    /** The current layer's length in quarter notes. */
    double lengthInQuarterNotes() const;

    /** A shown value 0..1 as text in the current target's units. */
    juce::String valueText (float value) const;

    /** Where x lies across the block's pixel span; 0 for an empty span. Not clamped. */
    float blockT (juce::Range<int> block, float x) const;

    /** Lets edit change the block around cell as one merged cell. Records no undo step. */
    void editBlock (int cell, const std::function<void (veltra::Cell&)>& edit);

    /** Tries to begin an Alt-drag spread for the grabbed handle. */
    bool startSpread();

    /** One step of a spread; only the position's y matters. */
    void dragSpread (juce::Point<float> position);

    /** One step of a handle drag, rebuilt from dragStartCells. The flags turn joining
        and snapping to neighbouring blocks off. */
    void dragHandle (juce::Point<float> position, bool noJoin, bool noSnap);

    //==============================================================================
    VeltraProcessor& processor;
    int dragMode = 0; ///< 0 no drag, 1 selection drag, 2 handle drag or spread
    Handle grabbed;
    std::vector<veltra::Cell> dragStartCells;
    int anchorCell = 0;
    bool undoPushed = false;
    bool hovered = false;
    bool spreading = false;
    int spreadFirst = 0;
    int spreadLast = 0;
    int spreadGrabbed = 0;
    Ends spreadEnds = Ends::both;
    float lastPhase = -1.0f;
    int lastState = -1;

private:
    bool writing = false;
    int pressLayer = -1;
    std::vector<veltra::Cell> pressCells;
    juce::Range<int> pressSelection;

    void patternChanged() override;
    void layerChanged() override;

    /** Makes one change of the press's own and remembers the state it leaves, so
        that only others' changes end the press. */
    void write (const std::function<void()>& change);
    void beginPress (const juce::MouseEvent& e);
    void continuePress (const juce::MouseEvent& e);
    void rememberPress();
    void endPress();

    VeltraProcessor::Layer& layer() const;
    const std::vector<veltra::Cell>& cells() const;
    int nearestHandle (const std::vector<Handle>& handles, juce::Point<float> position) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraView)
};
