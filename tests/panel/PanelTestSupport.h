#pragma once

#include "editor/PluginEditor.h"
#include "tests/support/Artefacts.h"
#include "tests/TestSupport.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace veltra::panel::test
{

/** A processor with a panel on it. Each test starts without a settings file; the
    data folder beside the program is shared by every process of this program, so
    tests take turns on it. */
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folderLock.enter (60000));
        VeltraProcessor::getDataDirectory().deleteRecursively();
        panel = std::make_unique<VeltraPanel> (processor);
    }

    void TearDown() override
    {
        panel.reset();
        VeltraProcessor::getDataDirectory().deleteRecursively();
        folderLock.exit();
    }

    void loadSynth()
    {
        processor.selectBundle (juce::File (veltra::fixture::synthBundle.path));
        ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    }

    /** The hosted parameter with the given name, or -1. */
    int parameterNamed (const juce::String& name) const
    {
        for (int i = 0; i < processor.hostedParameters.size(); ++i)
            if (processor.hostedParameters[i]->getName (64) == name)
                return i;

        return -1;
    }

    VeltraProcessor::Layer& layer() { return processor.layers[(size_t) processor.getCurrentLayer()]; }
    std::vector<veltra::Cell>& cells() { return layer().pattern.cells; }

    /** Gives the current layer n hold cells whose values are 0.01, 0.02, ... so that
        copies can be told apart. */
    void numberedCells (int n)
    {
        processor.setGrid (processor.getCurrentLayer(), n);

        for (int i = 0; i < n; ++i)
        {
            auto& cell = cells()[(size_t) i];
            cell = {};
            cell.a = cell.b = (float) (i + 1) / 100.0f;
        }

        processor.publishPattern (processor.getCurrentLayer());
        processor.undoStack.clear();
        processor.redoStack.clear();
        processor.notifyPattern();
    }

    /** The value of each cell's a, in hundredths. */
    std::vector<int> values()
    {
        std::vector<int> v;

        for (const auto& cell : cells())
            v.push_back (juce::roundToInt (cell.a * 100.0f));

        return v;
    }

    bool key (int code, juce::ModifierKeys modifiers = juce::ModifierKeys::commandModifier)
    {
        return panel->keyPressed (juce::KeyPress (code, modifiers, 0));
    }

    juce::InterProcessLock folderLock{ "veltra-panel-tests-data" };
    VeltraProcessor processor;
    std::unique_ptr<VeltraPanel> panel;
};

/** The items of a pop-up menu, in order, separators and headers included. */
inline std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());

    return items;
}

/** Writes a snapshot into the test output folder's "panel" folder. */
inline juce::File savePanelArtefact (const juce::Image& image, const juce::String& name)
{
    return veltra::test::writeArtefact (image, "panel", name);
}

} // namespace veltra::panel::test
