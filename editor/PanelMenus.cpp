#include "editor/PluginEditor.h"

#include "engine/ProductTexts.h"
#include "hosting/Settings.h"
#include "kit/Palette.h"

namespace
{

// Parameter items use index + 1, so this id leaves 1 to 99999 to them. It can't be 0, which JUCE
// reports when a menu is dismissed.
constexpr int noneItem = 100000;

/** A dropped or dragged path that names a bundle. Relative paths are refused: a
    juce::File would resolve them against whatever the host's working folder is. */
bool isBundlePath (const juce::String& path)
{
    // The extension test ignores case, so "Synth.VST3" passes. Whether the path exists isn't
    // checked here.
    return juce::File::isAbsolutePath (path) && juce::File (path).hasFileExtension (".vst3");
}

// Copies the path while holding instanceLock, so the caller can compare and test it after the lock
// is released.
juce::String chosenBundlePath (VeltraProcessor& processor)
{
    const juce::ScopedLock sl (processor.instanceLock);
    return processor.bundlePath;
}

} // namespace

//==============================================================================
juce::PopupMenu VeltraPanel::buildPluginMenu (const std::vector<VeltraProcessor::RecentPlugin>& recent) const
{
    const auto loaded = processor.instance != nullptr;
    const auto chosen = chosenBundlePath (processor);

    juce::PopupMenu menu;
    menu.addSectionHeader ("RECENT");

    if (recent.empty())
        menu.addItem (3, "None yet", false, false);

    // The id carries the list position: entry 3 gets id 103, and applyPluginChoice subtracts 100
    // to find it again. The tick needs a loaded instance as well as a matching path.
    for (size_t i = 0; i < recent.size(); ++i)
        menu.addItem (100 + (int) i, recent[i].name, true,
                      loaded && recent[i].file.getFullPathName().equalsIgnoreCase (chosen));

    menu.addSeparator();
    menu.addItem (1, juce::String::fromUTF8 ("Browse\xe2\x80\xa6"));

    // A path can be chosen with no instance loaded. Unload is still offered then, though no recent
    // entry is ticked.
    if (loaded || chosen.isNotEmpty())
        menu.addItem (2, "Unload");

    return menu;
}

void VeltraPanel::showPluginMenu()
{
    // The same list that labels the menu is moved into the callback, so a returned id refers to
    // the entry the user saw even if the stored list changes meanwhile.
    auto recent = torvane::hosting::readRecentPlugins();
    auto menu = buildPluginMenu (recent);
    menu.setLookAndFeel (&getLookAndFeel());

    juce::Component::SafePointer<VeltraPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&pluginMenu),
                        [safe, recent = std::move (recent)] (int result)
                        {
                            if (safe != nullptr)
                                safe->applyPluginChoice (result, recent);
                        });
}

void VeltraPanel::applyPluginChoice (int result, const std::vector<VeltraProcessor::RecentPlugin>& recent)
{
    // A dismissed menu returns 0, which matches no branch. The upper bound keeps the vector access
    // in range.
    if (result == 2)
        processor.unload();
    else if (result == 1)
        browseForPlugin();
    else if (result >= 100 && result - 100 < (int) recent.size())
        processor.selectBundle (recent[(size_t) (result - 100)].file);
}

juce::File VeltraPanel::browseStartFolder()
{
    const auto remembered = torvane::hosting::readSettings()->getStringAttribute ("browseFolder");

    // The remembered folder may have been removed since it was saved, so it is used only while it
    // is still a directory.
    if (remembered.isNotEmpty() && juce::File::isAbsolutePath (remembered) && juce::File (remembered).isDirectory())
        return juce::File (remembered);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The first of these that exists wins, so the user's own plugin folder goes before the system
    // ones. The home folder is the last resort.
    for (const auto& folder :
         { home.getChildFile (".vst3"), juce::File ("/usr/local/lib/vst3"), juce::File ("/usr/lib/vst3") })
        if (folder.isDirectory())
            return folder;

    return home;
}

void VeltraPanel::browseForPlugin()
{
    // The framework's own browser, not the desktop's: the external dialogs it would
    // run here open either files or folders, never both, so a bundle (a folder on
    // this platform) could not be returned, and they move the host's working folder.
    chooser = std::make_unique<juce::FileChooser> ("Choose the plugin to host (.vst3)", browseStartFolder(), "*.vst3",
                                                   false, false);

    // The chooser is kept in a member because launchAsync returns at once and the dialog needs the
    // object until it finishes.
    juce::Component::SafePointer<VeltraPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories,
                          [safe] (const juce::FileChooser& fc)
                          {
                              // Stays an empty File when the dialog is cancelled or returns no
                              // local file, and chooseBundle ignores that value.
                              juce::File result;

                              for (const auto& url : fc.getURLResults())
                                  if (url.isLocalFile())
                                  {
                                      result = url.getLocalFile();
                                      break;
                                  }

                              if (safe != nullptr)
                                  safe->chooseBundle (result);
                          });
}

void VeltraPanel::chooseBundle (const juce::File& bundle)
{
    if (bundle == juce::File())
        return;

    // Reads the settings, changes one attribute and writes them back, so the other attributes
    // survive. The parent is stored because the bundle may itself be a directory. Dropped bundles
    // go straight to the processor and leave this folder alone.
    auto settings = torvane::hosting::readSettings();
    settings->setAttribute ("browseFolder", bundle.getParentDirectory().getFullPathName());
    torvane::hosting::writeSettings (*settings);

    processor.selectBundle (bundle);
}

bool VeltraPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One matching path is enough to accept the drag; filesDropped skips the rest.
    for (const auto& file : files)
        if (isBundlePath (file))
            return true;

    return false;
}

void VeltraPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first bundle of a multiple drop is loaded.
    for (const auto& file : files)
        if (isBundlePath (file))
        {
            processor.selectBundle (juce::File (file));
            return;
        }
}

//==============================================================================
juce::PopupMenu VeltraPanel::buildParameterMenu() const
{
    const auto current = processor.getCurrentLayer();
    const auto target = processor.layers[(size_t) current].targetIndex;

    juce::PopupMenu menu;

    for (int i = 0; i < processor.hostedParameters.size(); ++i)
    {
        int owner = -1;

        for (int j = 0; j < VeltraProcessor::numLayers && owner < 0; ++j)
            if (processor.layers[(size_t) j].targetIndex == i)
                owner = j;

        // A parameter the plug-in hides or only reports is listed only while a
        // restored project still drives it.
        if (owner < 0 && ! processor.isOfferedTarget (i))
            continue;

        const auto name = processor.hostedParameters[i]->getName (64);

        if (owner >= 0 && owner != current)
            menu.addItem (i + 1, name + "   (layer " + juce::String (owner + 1) + ")", false, false);
        else
            menu.addItem (i + 1, name, true, i == target);
    }

    menu.addSeparator();
    menu.addItem (noneItem, "None", target >= 0, false);
    return menu;
}

void VeltraPanel::showParameterMenu()
{
    if (processor.hostedParameters.isEmpty())
        return;

    auto menu = buildParameterMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    juce::Component::SafePointer<VeltraPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&parameterMenu),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->applyParameterChoice (result);
                        });
}

void VeltraPanel::applyParameterChoice (int result)
{
    if (result <= 0)
        return;

    if (result == noneItem)
    {
        processor.setTargetIndex (-1);
        return;
    }

    const auto index = result - 1;

    // A menu left open across a reload may name a parameter that is gone (the
    // processor would read that as "no target" and drop the layer's current one)
    // or one that the new plug-in hides.
    if (index == processor.layers[(size_t) processor.getCurrentLayer()].targetIndex
        || ! processor.isOfferedTarget (index))
        return;

    processor.setTargetIndex (index);
}

void VeltraPanel::toggleMap()
{
    // The old state is read first because the new one depends on it. learnedIndex is cleared
    // before the mode is switched on, so an index left from an earlier round isn't carried over.
    // Without an instance the mode stays off and setHostedWindowOpen returns early.
    const auto wasOn = processor.mapMode.load();
    processor.learnedIndex = -1;
    processor.mapMode = ! wasOn && processor.instance != nullptr;
    processor.notifyHosted();

    if (! wasOn)
        setHostedWindowOpen (true);
}

//==============================================================================
juce::Rectangle<int> VeltraPanel::hostedWindowBounds (juce::Rectangle<int> panelOnScreen, int width, int height,
                                                      const juce::Array<DisplayArea>& displays)
{
    // The preferred place is 12 pixels right of the panel with the tops aligned. With no display
    // list it is returned unclamped.
    juce::Rectangle<int> proposed (panelOnScreen.getRight() + 12, panelOnScreen.getY(), width, height);

    if (displays.isEmpty())
        return proposed;

    int best = 0;
    juce::int64 bestArea = -1;

    // Picks the display that shows most of the panel. Starting at -1 lets a display with no
    // overlap qualify, and >= gives ties to the later one, so a panel outside every display uses
    // the last.
    for (int i = 0; i < displays.size(); ++i)
    {
        const auto overlap = displays[i].total.getIntersection (panelOnScreen);
        const auto area = overlap.isEmpty() ? (juce::int64) 0 : (juce::int64) overlap.getWidth() * overlap.getHeight();

        if (area >= bestArea)
        {
            best = i;
            bestArea = area;
        }
    }

    const auto user = displays[best].user;
    // The size is limited first, so the position limits below can't cross. With a user area from 0
    // to 1920, a width of 400 and a proposed x of 1812, x becomes 1920 - 400 = 1520.
    const auto w = juce::jmin (width, user.getWidth());
    const auto h = juce::jmin (height, user.getHeight());
    const auto x = juce::jmax (user.getX(), juce::jmin (proposed.getX(), user.getX() + user.getWidth() - w));
    const auto y = juce::jmax (user.getY(), juce::jmin (proposed.getY(), user.getY() + user.getHeight() - h));
    return { x, y, w, h };
}

void VeltraPanel::setHostedWindowOpen (bool shouldBeOpen)
{
    if (! shouldBeOpen)
    {
        // Moving the pointer out empties the member before the window is destroyed, so code that
        // runs during destruction already sees no open window.
        if (auto window = std::move (hostedWindow))
        {
            window->onClose = nullptr;
            window.reset();
        }

        // Reached even if no window was open, so this call also serves to end map mode.
        processor.learnedIndex = -1;
        processor.mapMode = false;
        processor.notifyHosted();
        updateTargetControls();
        return;
    }

    if (hostedWindow != nullptr)
    {
        hostedWindow->toFront (true);
        return;
    }

    auto* plugin = processor.instance.get();

    if (plugin == nullptr)
        return;

    // The generic editor covers both a plugin without an editor and one that fails to create it.
    juce::AudioProcessorEditor* editor = plugin->hasEditor() ? plugin->createEditorIfNeeded() : nullptr;

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*plugin);

    const auto title = plugin->getName() + " " + juce::String::fromUTF8 ("\xc2\xb7") + " " + veltra::texts::productName;
    auto window = std::make_unique<HostedPluginWindow> (title, torvane::Palette::background());
    window->setUsingNativeTitleBar (true);
    // The window takes ownership of the editor and sizes itself to it; the placement below reads
    // that size.
    window->setContentOwned (editor, true);
    window->setResizable (editor->isResizable(), false);
    window->setAlwaysOnTop (true);
    hostedWindow = std::move (window);

    juce::Component::SafePointer<VeltraPanel> safe (this);
    // Closing is posted as a message because it destroys the window, and with it the very function
    // that is running here.
    hostedWindow->onClose = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->setHostedWindowOpen (false);
            });
    };

    juce::Array<DisplayArea> displays;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        displays.add ({ display.totalArea, display.userArea });

    // Placed before it becomes visible, so it doesn't appear elsewhere first. The panel's bounds
    // are converted to screen coordinates to match the displays.
    hostedWindow->setBounds (hostedWindowBounds (localAreaToGlobal (getLocalBounds()), hostedWindow->getWidth(),
                                                 hostedWindow->getHeight(), displays));
    hostedWindow->setVisible (true);
    updateTargetControls();
}
