/*
 * Lets a view test work on a real processor and view without a window or a host. A test normally
 * loads a pattern with setCells, asks at or handle for a spot, sends press, drag and release
 * there, then reads the outcome from cells() and undoSteps(). The mouse helpers call the view's
 * handlers directly, so the handlers have run by the time they return. Whatever goes through
 * layer() follows the processor's current layer at the moment of the call.
 */
#pragma once

#include "editor/VeltraView.h"
#include "tests/support/Artefacts.h"
#include "engine/PluginProcessor.h"
#include "kit/LookAndFeel.h"
#include "kit/Palette.h"
#include "tests/TestSupport.h"
#include "tests/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace veltra::test
{

// A hold cell has one level, so its b argument is ignored: shapeCell (hold, 0.3f, 0.7f) gives a =
// b = 0.3.
inline Cell shapeCell (int shape, float a, float b)
{
    Cell c;
    c.shape = shape;
    c.a = a;
    c.b = shape == hold ? a : b;
    return c;
}

// The points must not be empty, because a and b are taken from the first and last one. They are
// read from c.points, as the parameter has been moved from by then.
inline Cell drawCell (std::vector<Point> points)
{
    Cell c;
    c.shape = draw;
    c.points = std::move (points);
    c.a = c.points.front().v;
    c.b = c.points.back().v;
    return c;
}

// Turns cells into text so that whole patterns can be compared and a mismatch is readable. Nine
// significant digits are enough to tell two different floats apart.
inline std::string describeCells (const std::vector<Cell>& cells)
{
    std::ostringstream s;
    s << std::setprecision (9);

    for (const auto& c : cells)
    {
        s << "[" << c.shape << " " << c.a << " " << c.b << " " << c.from << ".." << c.to;

        for (const auto& p : c.points)
            s << " (" << p.t << "," << p.v << ")";

        s << "]";
    }

    return s.str();
}

/** Writes a PNG into the "view" folder of the test output (VELTRA_TEST_OUTPUT,
    else a folder in the temporary directory) and returns the file. */
inline juce::File saveViewArtefact (const juce::Image& image, const juce::String& name)
{
    return veltra::test::writeArtefact (image, "view", name);
}

/** A real processor and the pattern view at its panel size, 720 x 220, under the
    kit's look-and-feel so the accent colour is the instance's own. */
struct ViewFixture : ::testing::Test
{
    ViewFixture()
    {
        lookAndFeel.hueSource = [] { return 0.5f; };
        view.setLookAndFeel (&lookAndFeel);
        view.setSize (720, 220);
        processor.numerator = 4;
        processor.denominator = 4;
    }

    ~ViewFixture() override { view.setLookAndFeel (nullptr); }

    VeltraProcessor::Layer& layer() { return processor.layers[(size_t) processor.currentLayer.load()]; }
    std::vector<Cell>& cells() { return layer().pattern.cells; }

    // Without a selection argument the previous selection is replaced by an empty one. Publishing
    // comes last, so that it works on the new cells.
    void setCells (std::vector<Cell> newCells, juce::Range<int> selection = {})
    {
        layer().pattern.cells = std::move (newCells);
        layer().selection = selection;
        processor.publishPattern (processor.currentLayer.load());
    }

    /** Sets the current layer's length choice (0..12 fixed, 13 custom). */
    void setLength (int choice, int custom = 16)
    {
        // The custom length is stored before the parameter changes, so whatever reacts to the
        // change already finds it.
        const auto layerIndex = processor.currentLayer.load();
        processor.customBars[(size_t) layerIndex] = custom;
        auto* p = processor.parameters.getParameter (VeltraProcessor::idOf ("length", layerIndex));
        p->setValueNotifyingHost (p->convertTo0to1 ((float) choice));
    }

    // The horizontal middle of the cell, halfway between its left edge and that of the next cell.
    juce::Point<float> at (int cell, float value) const
    {
        return { (view.xOf (cell) + view.xOf (cell + 1)) / 2.0f, view.yOf (value) };
    }

    // If nothing matches, the test is marked as failed but runs on with a default handle.
    VeltraView::Handle handle (int kind, int cell, int point = -1) const
    {
        for (const auto& h : view.getHandles())
            if (h.kind == kind && h.cell == cell && h.point == point)
                return h;

        ADD_FAILURE() << "no handle of kind " << kind << " at cell " << cell;
        return {};
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        view.mouseDown (
            torvane::test::mouseAt (view, p, mods.withFlags (juce::ModifierKeys::leftButtonModifier), clicks));
    }

    void drag (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        view.mouseDrag (torvane::test::mouseAt (view, p, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
    }

    // Unlike press and drag, this does not add the left button to the modifiers.
    void release (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        view.mouseUp (torvane::test::mouseAt (view, p, mods));
    }

    size_t undoSteps() const { return processor.undoStack.size(); }

    /** The view painted over the panel's background. */
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (torvane::Palette::background());
        view.paintEntireComponent (g, false);
        return image;
    }

    static inline const juce::ModifierKeys shift{ juce::ModifierKeys::shiftModifier };
    static inline const juce::ModifierKeys alt{ juce::ModifierKeys::altModifier };
    static inline const juce::ModifierKeys command{ juce::ModifierKeys::commandModifier };

    // The order matters: the view is built from the processor, and being last it is destroyed
    // before the look-and-feel and the processor.
    VeltraProcessor processor;
    torvane::LookAndFeel lookAndFeel;
    VeltraView view{ processor };
};

} // namespace veltra::test
