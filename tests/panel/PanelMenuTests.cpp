#include "tests/panel/PanelTestSupport.h"

#include "hosting/Settings.h"

#include <cstdlib>
#include <functional>

namespace veltra::panel::test
{
namespace
{

namespace fixture = veltra::fixture;

// Adds a scratch folder for bundles to the common panel fixture. It is emptied before each test as
// well as after it, so leftovers of an aborted run can't change what a test finds.
class PanelMenus : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        bundles.deleteRecursively();
        bundles.createDirectory();
    }

    // Undoes the setup in reverse order: the scratch folder goes first, then the base fixture.
    void TearDown() override
    {
        bundles.deleteRecursively();
        PanelTest::TearDown();
    }

    // Makes an empty folder with the bundle extension. That is enough to exist on disk and be
    // listed, but loading it fails, which the tests for failed choices rely on.
    juce::File bundle (const juce::String& name) const
    {
        auto folder = bundles.getChildFile (name + ".vst3");
        folder.createDirectory();
        return folder;
    }

    // Writes the recent list straight into the settings, in the given order, so a test can include
    // paths and names that loading a plug-in would not produce. The parent element owns the
    // children it creates.
    void writeRecent (const std::vector<std::pair<juce::String, juce::String>>& pathsAndNames)
    {
        juce::XmlElement settings ("VeltraSettings");

        for (const auto& [path, name] : pathsAndNames)
        {
            auto* recent = settings.createNewChildElement ("Recent");
            recent->setAttribute ("path", path);
            recent->setAttribute ("name", name);
        }

        torvane::hosting::writeSettings (settings);
    }

    // Placed beside the data directory and not inside it: a test below requires that the data
    // directory does not exist yet, which creating this folder within it would break.
    const juce::File bundles = VeltraProcessor::getDataDirectory().getSiblingFile ("panel-test-bundles");
};

TEST_F (PanelMenus, PluginMenuWithoutRecentPlugins)
{
    const auto items = itemsOf (panel->buildPluginMenu (torvane::hosting::readRecentPlugins()));
    // Heading, placeholder, separator and Browse. The fixed entries use the small IDs 1 to 3,
    // while recent plug-ins start at 100, so the two can't collide.
    ASSERT_EQ (items.size(), 4u);
    EXPECT_TRUE (items[0].isSectionHeader);
    EXPECT_EQ (items[0].text, "RECENT");
    EXPECT_EQ (items[1].itemID, 3);
    EXPECT_EQ (items[1].text, "None yet");
    EXPECT_FALSE (items[1].isEnabled);
    EXPECT_TRUE (items[2].isSeparator);
    EXPECT_EQ (items[3].itemID, 1);
    EXPECT_EQ (items[3].text, juce::String::fromUTF8 ("Browse\xe2\x80\xa6"));

    // A remembered bundle without a loaded plug-in (a failed restore) offers "Unload", unticked.
    processor.bundlePath = bundle ("Gone").getFullPathName();
    const auto withPath = itemsOf (panel->buildPluginMenu ({ { juce::File (processor.bundlePath), "Gone" } }));
    // The path alone adds the fifth item. The tick depends on a loaded instance, so it stays off
    // although the entry's path equals the remembered one.
    ASSERT_EQ (withPath.size(), 5u);
    EXPECT_EQ (withPath[1].itemID, 100);
    EXPECT_FALSE (withPath[1].isTicked);
    EXPECT_EQ (withPath[4].itemID, 2);
    EXPECT_EQ (withPath[4].text, "Unload");
}

TEST_F (PanelMenus, PluginMenuListsTheFirstEightExistingRecentBundles)
{
    std::vector<std::pair<juce::String, juce::String>> recent;

    // Ten entries with two special ones: number 3 points to a folder that is never created, and
    // number 5 has an empty name.
    for (int i = 0; i < 10; ++i)
        recent.push_back ({ i == 3 ? bundles.getChildFile ("Missing.vst3").getFullPathName()
                                   : bundle ("B" + juce::String (i)).getFullPathName(),
                            i == 5 ? juce::String() : "Plugin " + juce::String (i) });

    writeRecent (recent);
    const auto items = itemsOf (panel->buildPluginMenu (torvane::hosting::readRecentPlugins()));
    // A heading, eight plug-ins, a separator and Browse. Leaving out the missing number 3 makes
    // room for number 8, and number 9 falls off the end.
    ASSERT_EQ (items.size(), 1u + 8u + 2u);

    const char* names[] = { "Plugin 0", "Plugin 1", "Plugin 2", "Plugin 4", "", "Plugin 6", "Plugin 7", "Plugin 8" };

    for (int i = 0; i < 8; ++i)
    {
        // IDs count the entries shown, not those stored. "Plugin 4" is fourth in the menu and so
        // gets 103, which keeps an ID usable as an index into the list the menu was built from.
        EXPECT_EQ (items[(size_t) i + 1].itemID, 100 + i);
        EXPECT_EQ (items[(size_t) i + 1].text, names[i]);
        EXPECT_TRUE (items[(size_t) i + 1].isEnabled);
        EXPECT_FALSE (items[(size_t) i + 1].isTicked);
    }
}

TEST_F (PanelMenus, PluginMenuTicksTheLoadedBundleAndActsOnItsChoices)
{
    loadSynth();
    const juce::File synth (fixture::synthBundle.path);
    const std::vector<VeltraProcessor::RecentPlugin> recent{
        { bundle ("Other"), "Other" },
        { juce::File (synth.getFullPathName().toUpperCase()), "Upper case" },
    };

    auto items = itemsOf (panel->buildPluginMenu (recent));
    ASSERT_EQ (items.size(), 6u);
    EXPECT_FALSE (items[1].isTicked);
    EXPECT_TRUE (items[2].isTicked);
    EXPECT_EQ (items[5].itemID, 2);

    // Unload has the fixed ID 2, whatever the recent list holds.
    panel->applyPluginChoice (2, recent);
    EXPECT_EQ (processor.instance, nullptr);

    // Two entries make 100 and 101 the valid IDs. 102 has to be ignored instead of read past the
    // end of the list, and 0 is what a menu reports when it is dismissed.
    panel->applyPluginChoice (102, recent); // beyond the entries the menu showed
    panel->applyPluginChoice (0, recent);
    EXPECT_EQ (processor.instance, nullptr);

    panel->applyPluginChoice (100, { { synth, "Synth" } });
    EXPECT_NE (processor.instance, nullptr);
}

TEST_F (PanelMenus, ChosenBundleIsRememberedEvenWhenItFailsToLoad)
{
    // An empty file stands for a cancelled dialog. It must not write settings, which shows in the
    // data directory not being created.
    panel->chooseBundle ({});
    EXPECT_FALSE (VeltraProcessor::getDataDirectory().exists());

    const auto failing = bundle ("Broken");
    panel->chooseBundle (failing);
    EXPECT_TRUE (processor.errorShown);
    // The folder that contains the bundle is stored, not the bundle itself, and this happens even
    // though loading failed. The next browse then starts where the user last looked.
    EXPECT_EQ (torvane::hosting::readSettings()->getStringAttribute ("browseFolder"), bundles.getFullPathName());
    EXPECT_EQ (VeltraPanel::browseStartFolder(), bundles);

    // A remembered folder may vanish between two sessions. The start folder then has to be some
    // other directory that does exist.
    bundles.deleteRecursively();
    EXPECT_NE (VeltraPanel::browseStartFolder(), bundles);
    EXPECT_TRUE (VeltraPanel::browseStartFolder().isDirectory());

    panel->chooseBundle (juce::File (fixture::synthBundle.path));
    EXPECT_NE (processor.instance, nullptr);
    EXPECT_EQ (torvane::hosting::readRecentPlugins().size(), 1u);
}

TEST_F (PanelMenus, DropsTakeTheFirstBundle)
{
    const struct
    {
        juce::StringArray files;
        // The decision rests on the path alone: the extension matches in either case, one bundle
        // among other files is enough, and a bundle that does not exist is still accepted. A
        // relative path is refused.
        bool interested;
    } drags[] = {
        { {}, false },
        { { "/tmp/a.wav", "/tmp/b.txt" }, false },
        { { "/tmp/a.wav", "/tmp/b.txt", "/tmp/Synth.VST3" }, true },
        { { "/does/not/exist.vst3" }, true },
        { { "relative/Synth.vst3" }, false },
    };

    for (const auto& drag : drags)
        EXPECT_EQ (panel->isInterestedInFileDrag (drag.files), drag.interested) << drag.files.joinIntoString (",");

    // A drop without a bundle has to be ignored quietly, without an error on the panel.
    panel->filesDropped ({ "/tmp/a.wav", "/tmp/b.txt" }, 10, 10);
    EXPECT_EQ (processor.instance, nullptr);
    EXPECT_FALSE (processor.errorShown);

    // Two bundles are dropped at once. Only the first is loaded, as the name check below shows.
    panel->filesDropped ({ "/tmp/a.wav", "/tmp/b.txt", fixture::synthBundle.path, fixture::effectBundle.path }, 10, 10);
    ASSERT_NE (processor.instance, nullptr);
    EXPECT_EQ (processor.instance->getName(), fixture::synthBundle.name);
    EXPECT_EQ (panel->pluginMenu.text, fixture::synthBundle.name);
}

TEST_F (PanelMenus, ParameterMenuMarksParametersOfOtherLayers)
{
    const auto empty = itemsOf (panel->buildParameterMenu()); // never shown: the button does nothing then
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_FALSE (empty[0].isEnabled);

    loadSynth();
    const auto mix = parameterNamed ("Mix");
    const auto cutoff = parameterNamed ("Cutoff");
    ASSERT_GE (mix, 0);
    ASSERT_GE (cutoff, 0);

    // Gives "Mix" to the third layer and returns to the first, so that the menu is built from the
    // view of a layer that does not own the parameter.
    processor.setCurrentLayer (2);
    processor.setTargetIndex (mix);
    processor.setCurrentLayer (0);

    auto items = itemsOf (panel->buildParameterMenu());
    const auto count = (size_t) processor.hostedParameters.size();
    // One item for each hosted parameter, then a separator and "None". A parameter's index is also
    // its position in the menu.
    ASSERT_EQ (items.size(), count + 2);
    // The ID is the index plus one, because 0 is reserved for a dismissed menu. The layer number
    // in the text is also counted from one, so layer 2 reads as 3.
    EXPECT_EQ (items[(size_t) mix].itemID, mix + 1);
    EXPECT_EQ (items[(size_t) mix].text, "Mix   (layer 3)");
    EXPECT_FALSE (items[(size_t) mix].isEnabled);
    EXPECT_EQ (items[(size_t) cutoff].text, "Cutoff");
    EXPECT_TRUE (items[(size_t) cutoff].isEnabled);
    EXPECT_FALSE (items[(size_t) cutoff].isTicked);
    EXPECT_TRUE (items[count].isSeparator);
    // A fixed ID far above the indices used here, so that "None" is not mistaken for a parameter.
    // It is disabled while the current layer has no target to clear.
    EXPECT_EQ (items[count + 1].itemID, 100000);
    EXPECT_EQ (items[count + 1].text, "None");
    EXPECT_FALSE (items[count + 1].isEnabled);

    // Seen from its own layer, the same parameter loses the suffix, becomes selectable and is
    // ticked, and "None" becomes available.
    processor.setCurrentLayer (2);
    items = itemsOf (panel->buildParameterMenu());
    EXPECT_EQ (items[(size_t) mix].text, "Mix");
    EXPECT_TRUE (items[(size_t) mix].isEnabled);
    EXPECT_TRUE (items[(size_t) mix].isTicked);
    EXPECT_TRUE (items[count + 1].isEnabled);
}

// The plug-in hides its MIDI controller stand-ins and program change and only
// reports its meter: the menu lists the rest, and a hidden parameter only while a
// layer still drives it (as a restored project may).
TEST_F (PanelMenus, ParameterMenuListsOnlyWhatThePluginShows)
{
    processor.selectBundle (juce::File (fixture::hidingSynthBundle.path));
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;

    const auto texts = [this] {
        juce::StringArray found;

        for (const auto& item : itemsOf (panel->buildParameterMenu()))
            found.add (item.isSeparator ? "-" : item.text);

        return found.joinIntoString ("|");
    };

    EXPECT_EQ (texts(), "Level|Tone|-|None");

    // A stale choice naming a hidden parameter changes nothing.
    const auto standIn = parameterNamed ("MIDI Ch. 1 CC 0");
    ASSERT_GE (standIn, 0);
    panel->applyParameterChoice (standIn + 1);
    panel->applyParameterChoice (parameterNamed ("Meter") + 1);
    EXPECT_EQ (layer().targetIndex, -1);

    processor.setCurrentLayer (1);
    processor.setTargetIndex (standIn);
    processor.setCurrentLayer (0);
    EXPECT_EQ (texts(), "MIDI Ch. 1 CC 0   (layer 2)|Level|Tone|-|None");
}

TEST_F (PanelMenus, ParameterChoicesSetOrClearTheTarget)
{
    loadSynth();
    const auto cutoff = parameterNamed ("Cutoff");
    panel->applyParameterChoice (cutoff + 1);
    EXPECT_EQ (layer().targetIndex, cutoff);
    EXPECT_EQ (panel->parameterMenu.text, "Cutoff");

    // Choosing the ticked parameter again keeps the layer's range.
    panel->minKnob.setValue (0.25, juce::sendNotificationSync);
    panel->applyParameterChoice (cutoff + 1);
    EXPECT_FLOAT_EQ (layer().min->load(), 0.25f);

    // An ID left over from a plug-in with more parameters must not become a target.
    panel->applyParameterChoice (processor.hostedParameters.size() + 5); // stale: no such parameter
    // Zero needs its own check. Subtracting one as for a parameter would give -1, the index that
    // means no target, and dismissing the menu would clear the layer.
    panel->applyParameterChoice (0);
    EXPECT_EQ (layer().targetIndex, cutoff);

    panel->applyParameterChoice (100000);
    EXPECT_EQ (layer().targetIndex, -1);
    EXPECT_FALSE (panel->minKnob.isVisible());
}

TEST_F (PanelMenus, MapAndClosingWithoutAWindow)
{
    panel->mapButton.onClick(); // nothing loaded: stays off and opens nothing
    EXPECT_FALSE (processor.mapMode.load());
    EXPECT_EQ (panel->hostedWindow, nullptr);

    loadSynth();
    processor.mapMode = true;
    processor.learnedIndex = 3;
    // Closing has to reset map mode and the learned index even when there is no window, since
    // either may have been set without one.
    panel->setHostedWindowOpen (false);
    EXPECT_FALSE (processor.mapMode.load());
    EXPECT_EQ (processor.learnedIndex.load(), -1);
    EXPECT_FALSE (panel->mapButton.getToggleState());
}

// Works on rectangles only, with no panel or display, so it needs no fixture. Each display is
// given by its full area and the user area inside it, where the first display loses 25 pixels at
// the top.
TEST (HostedWindowPlacement, BesideThePanelInsideTheBestDisplay)
{
    using Area = VeltraPanel::DisplayArea;
    const Area main{ { 0, 0, 1920, 1080 }, { 0, 25, 1920, 1055 } };
    const Area second{ { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 1000 } };
    const juce::Array<Area> one{ main };
    const juce::Array<Area> two{ main, second };

    struct Case
    {
        const char* what;
        juce::Rectangle<int> panel;
        int width, height;
        juce::Array<Area> displays;
        juce::Rectangle<int> expected;
    };

    // The window goes 12 pixels right of the panel: 100 + 760 + 12 = 872. Near the edge 1872 + 400
    // would pass 1920, so x moves back to 1520. The panel at 1800 covers 120 pixels of the first
    // display and 640 of the second, so the second wins. A panel on neither is clamped into the
    // last: x = 3200 - 400 = 2800 and y = 1000 - 300 = 700. Without displays nothing is clamped.
    const Case cases[] = {
        { "room on the right", { 100, 100, 760, 572 }, 400, 300, one, { 872, 100, 400, 300 } },
        { "near the right edge", { 1100, 100, 760, 572 }, 400, 300, one, { 1520, 100, 400, 300 } },
        { "taller than the area", { 100, 100, 760, 572 }, 400, 2000, one, { 872, 25, 400, 1055 } },
        { "wider than the area", { 100, 100, 760, 572 }, 2500, 300, one, { 0, 100, 1920, 300 } },
        { "above the user area", { 100, 0, 760, 572 }, 400, 300, one, { 872, 25, 400, 300 } },
        { "mostly on the second", { 1800, 100, 760, 572 }, 400, 300, two, { 2572, 100, 400, 300 } },
        { "on no display: the last", { 5000, 5000, 760, 572 }, 400, 300, two, { 2800, 700, 400, 300 } },
        { "no displays at all", { 100, 100, 760, 572 }, 400, 300, {}, { 872, 100, 400, 300 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VeltraPanel::hostedWindowBounds (c.panel, c.width, c.height, c.displays), c.expected) << c.what;
}

//==============================================================================
class HostedWindow : public PanelMenus
{
protected:
    void SetUp() override
    {
        // The skip returns from this function before the base setup runs. GoogleTest still calls
        // TearDown afterwards, so the inherited TearDown has to cope with a scratch folder that
        // was not created.
        if (! torvane::test::haveDisplay())
            GTEST_SKIP() << "needs a display";

        PanelMenus::SetUp();
    }
};

TEST_F (HostedWindow, EditOpensAndClosesTheFixtureSynthsEditor)
{
    panel.reset();
    VeltraEditor editor (processor);
    torvane::test::DesktopHarness harness (editor);
    auto& p = editor.panel;

    loadSynth();
    p.editButton.onClick();
    ASSERT_NE (p.hostedWindow, nullptr);
    EXPECT_TRUE (p.hostedWindow->isVisible());
    EXPECT_TRUE (p.hostedWindow->isOnDesktop());
    EXPECT_TRUE (p.hostedWindow->isAlwaysOnTop());
    EXPECT_EQ (p.hostedWindow->getName(),
               juce::String (fixture::synthBundle.name) + juce::String::fromUTF8 (" \xc2\xb7 Veltra Instrument"));
    EXPECT_NE (p.hostedWindow->getContentComponent(), nullptr);
    EXPECT_TRUE (p.editButton.getToggleState());
    EXPECT_GE (p.hostedWindow->getX(), p.getScreenBounds().getX());

    // MAP while open only brings it to the front.
    auto* window = p.hostedWindow.get();
    // Comparing the pointer shows that the window was kept and not closed and opened again.
    p.mapButton.onClick();
    EXPECT_EQ (p.hostedWindow.get(), window);
    EXPECT_TRUE (processor.mapMode.load());

    // The edit button works as a toggle. Closing by it also has to end map mode, which has no
    // meaning without the window.
    p.editButton.onClick();
    EXPECT_EQ (p.hostedWindow, nullptr);
    EXPECT_FALSE (processor.mapMode.load());
    EXPECT_FALSE (p.editButton.getToggleState());

    // The close button closes on the next turn of the message loop.
    p.mapButton.onClick();
    ASSERT_NE (p.hostedWindow, nullptr);
    EXPECT_TRUE (processor.mapMode.load());
    p.hostedWindow->closeButtonPressed();
    // The window must outlive its own callback, so it is still there right after the press.
    // Deleting it inside closeButtonPressed would destroy an object whose method is running.
    EXPECT_NE (p.hostedWindow, nullptr);
    EXPECT_TRUE (veltra::test::pumpUntil ([&p] { return p.hostedWindow == nullptr; }));
    EXPECT_FALSE (processor.mapMode.load());

    // A reload closes the window before the old instance goes.
    p.editButton.onClick();
    ASSERT_NE (p.hostedWindow, nullptr);
    processor.selectBundle (juce::File (fixture::monoSynthBundle.path));
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    ASSERT_EQ (processor.instance->getName(), fixture::monoSynthBundle.name);
    EXPECT_EQ (p.hostedWindow, nullptr);

    loadSynth();
    p.editButton.onClick();
    ASSERT_NE (p.hostedWindow, nullptr);
    processor.unload();
    EXPECT_EQ (p.hostedWindow, nullptr);
}

/** The first component of type T at or below the given one that satisfies the check. */
template <typename T>
T* findComponent (juce::Component& root, const std::function<bool (T&)>& check)
{
    // The type is checked first, so the callback gets only matching components. A parent is tested
    // before its children, which makes the outermost match win.
    if (auto* match = dynamic_cast<T*> (&root); match != nullptr && check (*match))
        return match;

    for (auto* child : root.getChildren())
        if (auto* found = findComponent<T> (*child, check))
            return found;

    return nullptr;
}

using BundleChooser = HostedWindow;

TEST_F (BundleChooser, ListsAndReturnsABundleFolderWithoutTheDesktopsDialogs)
{
    // Stand-ins for the desktop's dialog programs: running either would leave a mark.
    const auto tools = bundles.getChildFile ("tools");
    const auto mark = bundles.getChildFile ("dialog-program-ran");
    ASSERT_TRUE (tools.createDirectory());

    for (const auto* program : { "zenity", "kdialog" })
    {
        const auto script = tools.getChildFile (program);
        // Each script only creates the mark file, so the check at the end can tell whether one of
        // them was started.
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\ntouch '" + mark.getFullPathName() + "'\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
    }

    // Puts the folder in front of PATH for the length of the test. The destructor restores the old
    // value even when a fatal assertion returns early, and as it is declared before the editor, it
    // is destroyed after it.
    struct PathFirst
    {
        explicit PathFirst (const juce::File& folder)
        {
            setenv ("PATH", (folder.getFullPathName() + ":" + old).toRawUTF8(), 1);
        }
        ~PathFirst() { setenv ("PATH", old.toRawUTF8(), 1); }
        // Read before the constructor body runs, as member initialisers come first, so it holds
        // PATH as it was before the change.
        const juce::String old = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    } pathFirst (tools);

    const juce::File synth (fixture::synthBundle.path);
    auto settings = torvane::hosting::readSettings();
    // Makes the dialog open in the folder that holds the synth bundle, so the test needs no
    // navigation.
    settings->setAttribute ("browseFolder", synth.getParentDirectory().getFullPathName());
    torvane::hosting::writeSettings (*settings);

    panel.reset();
    VeltraEditor editor (processor);
    torvane::test::DesktopHarness harness (editor);
    // Recorded because browsing must not change the process's working directory, which a host
    // would share. It is compared after opening and again after choosing.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory().getFullPathName();

    editor.panel.browseForPlugin();
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory().getFullPathName(), workingFolder);

    juce::FileChooserDialogBox* dialog = nullptr;

    // The dialog is a desktop window of its own and not a child of the panel, so it is searched
    // for among the desktop's components.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));

    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isShowing());

    auto* browser = findComponent<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), synth.getParentDirectory());

    // The bundle is listed as one item (the list fills in the background), and
    // choosing it returns the folder itself.
    auto& listed = browser->getDisplayComponent()->directoryContentsList;
    auto* list = dynamic_cast<juce::ListBox*> (browser->getDisplayComponent());
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (veltra::test::pumpUntil (
        [&]
        {
            // Runs again on each turn until the background scan has delivered the bundle. The row
            // number equals the file index, and the wait ends only once that row is really
            // selected.
            for (int i = 0; i < listed.getNumFiles(); ++i)
                if (listed.getFile (i) == synth)
                {
                    list->selectRow (i);
                    return list->isRowSelected (i);
                }

            return false;
        }));

    auto* open =
        findComponent<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE (open, nullptr);
    EXPECT_TRUE (open->isEnabled());
    // The click is posted as a message, so the plug-in can't be loaded yet on return and the next
    // line has to pump.
    open->triggerClick();

    ASSERT_TRUE (veltra::test::pumpUntil ([this] { return processor.instance != nullptr; })) << processor.statusText;
    EXPECT_EQ (processor.instance->getName(), fixture::synthBundle.name);
    EXPECT_EQ (torvane::hosting::readSettings()->getStringAttribute ("browseFolder"),
               synth.getParentDirectory().getFullPathName());
    EXPECT_FALSE (mark.exists());
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory().getFullPathName(), workingFolder);
}

} // namespace
} // namespace veltra::panel::test
