#pragma once

#include "editor/ArrowButton.h"
#include "editor/HostedPluginWindow.h"
#include "editor/LayerTabs.h"
#include "editor/MenuButton.h"
#include "editor/NumberField.h"
#include "editor/PlayModeSwitch.h"
#include "editor/SegmentRow.h"
#include "editor/StartButton.h"
#include "editor/VeltraView.h"
#include "engine/PluginProcessor.h"
#include "kit/AboutPanel.h"
#include "kit/InfoButton.h"
#include "kit/Knob.h"
#include "kit/Logo.h"
#include "kit/ScaledEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The editor's whole design surface, 760 x 572 units: header, layer tabs, the
    control row, the pattern view, the SHAPE and TARGET sections and the about
    overlay, every one a direct member named after its component ID.

    The panel owns no engine state. It shows what the processor holds, follows it
    through the listener notifications, the parameter attachments and a 10 Hz poll,
    and turns each user action into one processor operation. It also owns the file
    chooser and the hosted plug-in's window, which it closes before the hosted
    instance changes.

    Message thread only.
*/
class VeltraPanel : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public VeltraProcessor::Listener,
                    public juce::Timer
{
public:
    /** Builds every child, binds the current layer, registers with the processor,
        starts the 10 Hz timer and sizes itself to 760 x 572. */
    explicit VeltraPanel (VeltraProcessor& processor);

    /** Stops the timer, unregisters and closes the hosted window before any other
        member goes. */
    ~VeltraPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void hostedPluginAboutToChange() override;
    void hostedPluginChanged() override;
    void patternChanged() override;
    void layerChanged() override;
    void startChanged() override;
    void customLengthChanged() override;

    void timerCallback() override;

    //==============================================================================
    /** Attaches the current layer's length, mode, min and max to their controls. */
    void bindLayer();

    /** Each brings one group of controls in line with the processor; each writes
        and repaints only what really changed. */
    void updateTabs();
    void updateTargetControls();
    void updateShapeControls();
    void updateTransportText();
    void updateStartText();
    void updateLengthText();
    void updateGridRow();

    //==============================================================================
    /** The length pop-up menu for the current layer, and what a result of it does. */
    juce::PopupMenu buildLengthMenu() const;
    void showLengthMenu();
    void applyLengthChoice (int result);

    /** The entries of the length field and the grid field, and a grid segment press. */
    void commitLength (const juce::String& text);
    void selectGrid (int segment);
    void commitGrid (const juce::String& text);

    /** The play-mode switch asking for a new state. */
    void changeMode (bool oneShot);

    /** The Command-C and Command-V actions on the in-process cell clipboard. */
    void copyCells();
    void pasteCells();

    /** The SHAPE section: the shape row (with or without Shift), FILL and COPY NEXT. */
    void applyShape (int shape, bool asOneBlock);
    void fillSelection();
    void copyNext();

    //==============================================================================
    /** The plug-in menu for the given recent entries, and what a result of it does. */
    juce::PopupMenu buildPluginMenu (const std::vector<VeltraProcessor::RecentPlugin>& recent) const;
    void showPluginMenu();
    void applyPluginChoice (int result, const std::vector<VeltraProcessor::RecentPlugin>& recent);

    /** Opens the file chooser; the chosen bundle goes to chooseBundle. */
    void browseForPlugin();

    /** Remembers the bundle's folder for the next chooser and loads the bundle; an
        empty file (a cancelled chooser) does nothing. */
    void chooseBundle (const juce::File& bundle);

    /** The folder the chooser opens in. */
    static juce::File browseStartFolder();

    /** The parameter menu of the current layer, and what a result of it does. */
    juce::PopupMenu buildParameterMenu() const;
    void showParameterMenu();
    void applyParameterChoice (int result);

    /** The MAP button: toggles learn mode and shows the hosted window when it starts. */
    void toggleMap();

    /** Opens (or brings to the front) or closes the hosted plug-in's window. */
    void setHostedWindowOpen (bool shouldBeOpen);

    /** One display as the window placement sees it: its total and its user area. */
    struct DisplayArea
    {
        juce::Rectangle<int> total;
        juce::Rectangle<int> user;
    };

    /** Where a hosted window of the given size goes beside a panel with the given
        screen bounds: to its right, kept inside the user area of the display that
        overlaps the panel most. */
    static juce::Rectangle<int> hostedWindowBounds (juce::Rectangle<int> panelOnScreen, int width, int height,
                                                    const juce::Array<DisplayArea>& displays);

    //==============================================================================
    std::function<void()> onResetSize;
    VeltraProcessor& processor;

    torvane::Logo logo;
    torvane::InfoButton infoButton;
    LayerTabs layerTabs;
    MenuButton lengthMenu;
    std::unique_ptr<juce::ParameterAttachment> lengthAttachment;
    NumberField lengthField{ "bars" };
    int lengthFieldLayer = 0;
    SegmentRow gridRow;
    juce::Array<int> gridChoices;
    NumberField gridField{ "slices" };
    int gridFieldLayer = 0;
    std::array<int, 3> separatorX{};
    StartButton startButton;
    PlayModeSwitch modeSwitch;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    ArrowButton undoButton{ false };
    ArrowButton redoButton{ true };
    juce::String transportText;
    juce::Rectangle<int> titleArea;
    int errorTicks = 0;
    VeltraView veltraView;
    SegmentRow typeRow;
    juce::TextButton fillButton{ "FILL" };
    juce::TextButton copyNextButton{ "COPY NEXT" };
    MenuButton pluginMenu;
    MenuButton parameterMenu;
    juce::TextButton editButton{ "EDIT" };
    juce::TextButton mapButton{ "MAP" };
    torvane::Knob minKnob;
    torvane::Knob maxKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> minAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> maxAttachment;
    torvane::AboutPanel aboutPanel;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<HostedPluginWindow> hostedWindow;
    juce::TooltipWindow tooltipWindow{ this, 700 };

private:
    void installCallbacks();
    void showLength (float value, int layer);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraPanel)
};

/** The plug-in's editor: the scaled frame around one VeltraPanel. */
using VeltraEditor = torvane::ScaledEditor<VeltraPanel, VeltraProcessor>;
