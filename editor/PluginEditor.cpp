/*
 * Builds the panel, lays out its controls at fixed coordinates, and draws the captions, lines and
 * status texts around them. The constructor prepares the children and binds the current layer
 * before it registers with the processor and starts the timer; the destructor ends both before the
 * hosted window goes. paint takes many positions from the bounds that resized has set, so the two
 * methods must be changed together. Clicks on child controls also reach mouseDown, which ends open
 * text edits, clears the selection and settles the keyboard focus.
 */
#include "editor/PluginEditor.h"

#include "engine/ProductTexts.h"
#include "kit/BuildInfo.h"
#include "kit/Fonts.h"
#include "kit/Palette.h"

#include <TorvaneLicenses.h>

#include <cmath>

namespace
{

torvane::AboutPanel::Info aboutInfo()
{
    torvane::AboutPanel::Info info;
    info.productName = veltra::texts::productTitle;
    info.version = JucePlugin_VersionString;
    info.dependencies = torvane::builtWithLibraries(); // what this build really links
    info.dependenciesHeading = "Dependencies:";
    info.url = VELTRA_PRODUCT_URL;

    int size = 0;

    // The lookup fills in size. If the resource is missing or empty, licenses keeps its default.
    if (const auto* data = TorvaneLicenses::getNamedResource ("thirdpartylicenses_txt", size);
        data != nullptr && size > 0)
        info.licenses = juce::String::fromUTF8 (data, size);

    return info;
}

juce::Font labelFont()
{
    return torvane::Fonts::regular (11.0f).withExtraKerningFactor (0.12f);
}

// True for the area itself and for components nested at whatever depth inside it. A null click
// matches nothing.
bool isInside (const juce::Component* clicked, const juce::Component& area)
{
    return clicked == &area || area.isParentOf (clicked);
}

void giveTextButtonLook (juce::TextButton& button)
{
    button.setColour (juce::TextButton::textColourOnId, torvane::Palette::active());
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void giveKnobSettings (torvane::Knob& knob)
{
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 24);
    // The angles are radians clockwise from the top: 225 to 495 degrees, a sweep of 270 that
    // leaves the gap at the bottom. The last argument stops the knob at its ends.
    knob.setRotaryParameters (3.9269907f, 8.6393795f, true);
}

} // namespace

VeltraPanel::VeltraPanel (VeltraProcessor& p) :
    processor (p), logo (torvane::Palette::text()), veltraView (p), aboutPanel (aboutInfo())
{
    setWantsKeyboardFocus (true);

    const std::pair<juce::Component*, const char*> ids[] = {
        { &logo, "logo" },
        { &infoButton, "infoButton" },
        { &layerTabs, "layerTabs" },
        { &lengthMenu, "lengthMenu" },
        { &lengthField, "lengthField" },
        { &gridRow, "gridRow" },
        { &gridField, "gridField" },
        { &startButton, "startButton" },
        { &modeSwitch, "modeSwitch" },
        { &undoButton, "undoButton" },
        { &redoButton, "redoButton" },
        { &veltraView, "veltraView" },
        { &typeRow, "typeRow" },
        { &fillButton, "fillButton" },
        { &copyNextButton, "copyNextButton" },
        { &pluginMenu, "pluginMenu" },
        { &parameterMenu, "parameterMenu" },
        { &editButton, "editButton" },
        { &mapButton, "mapButton" },
        { &minKnob, "minKnob" },
        { &maxKnob, "maxKnob" },
        { &aboutPanel, "aboutPanel" },
    };

    for (const auto& [component, id] : ids)
        component->setComponentID (id);

    logo.setPlacement (juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid));

    installCallbacks();

    // The text buttons leave the keyboard to the panel: a button holding the focus
    // would fire again on Return or Space, filling or copying a second time.
    for (auto* button : { &fillButton, &copyNextButton, &editButton, &mapButton })
    {
        giveTextButtonLook (*button);
        button->setWantsKeyboardFocus (false);
    }

    // Added without being shown; updateTargetControls makes the knobs visible once there is a
    // target to set.
    for (auto* knob : { &minKnob, &maxKnob })
    {
        giveKnobSettings (*knob);
        addChildComponent (*knob);
    }

    bindLayer();

    for (auto* child : std::initializer_list<juce::Component*>{ &logo, &infoButton, &layerTabs, &lengthMenu, &gridRow,
                                                                &startButton, &modeSwitch, &undoButton, &redoButton,
                                                                &veltraView, &typeRow, &fillButton, &copyNextButton,
                                                                &pluginMenu, &editButton, &parameterMenu, &mapButton })
        addAndMakeVisible (*child);

    // Hidden until needed. Later children lie in front, so the fields cover the controls whose
    // bounds they share, and the about panel, added last, covers everything added before it.
    addChildComponent (lengthField);
    addChildComponent (gridField);
    addChildComponent (aboutPanel);

    // With true, clicks on nested children are reported too, which mouseDown relies on to notice
    // clicks elsewhere.
    addMouseListener (this, true);
    processor.addListener (this);

    // The processor's callbacks report later changes only, so the first state is fetched here.
    updateTabs();
    updateTargetControls();
    updateShapeControls();
    updateTransportText();

    startTimerHz (10);
    setSize (760, 572);
}

VeltraPanel::~VeltraPanel()
{
    // Timer and listener are stopped first, so neither can call into a panel that is being taken
    // down.
    stopTimer();
    processor.removeListener (this);
    hostedWindow.reset();
}

//==============================================================================
void VeltraPanel::resized()
{
    aboutPanel.setBounds (getLocalBounds());
    infoButton.setBounds (723, 24, 17, 17);

    const auto aspect = logo.aspectRatio();
    logo.setBounds (20, 17, aspect > 0.0f ? juce::roundToInt (aspect * 31.680002f) : 0, 32);

    titleArea = { 20, 18, 689, 30 };
    layerTabs.setBounds (0, 64, 472, 30);

    // Right-aligns the buttons against the transport text. For a text 100 wide, undo starts at 576
    // and redo at 604, ending at 628; paint then draws the text from 638 to 740. The font size
    // must match the one used there.
    const auto d = juce::roundToInt (torvane::Fonts::regular (12.5f).getStringWidthFloat (transportText));
    redoButton.setBounds (704 - d, 67, 24, 24);
    undoButton.setBounds (676 - d, 67, 24, 24);

    const auto font = labelFont();
    const auto f =
        (int) std::ceil (font.getStringWidthFloat ("LOOP") + font.getStringWidthFloat ("ONE SHOT") + 18.0f + 30.0f);
    // Shares the free width equally among three gaps. Of the 720 available, the first three
    // controls take 452 and the mode switch f + 2, leaving 266 - f. With f = 170 each gap is 32,
    // and the switch runs from 568 to 740.
    const auto g = (float) (266 - f) / 3.0f;

    lengthMenu.setBounds (20, 126, 120, 26);
    gridRow.setBounds (juce::roundToInt (g) + 140, 126, 222, 26);
    startButton.setBounds (juce::roundToInt (2.0f * g) + 362, 126, 110, 26);
    modeSwitch.setBounds (738 - f, 126, f + 2, 26);

    // Each separator stands midway between its neighbours, so this must follow their setBounds
    // calls.
    separatorX[0] = (lengthMenu.getRight() + gridRow.getX()) / 2;
    separatorX[1] = (gridRow.getRight() + startButton.getX()) / 2;
    separatorX[2] = (startButton.getRight() + modeSwitch.getX()) / 2;

    lengthField.setBounds (lengthMenu.getBounds());
    gridField.setBounds (gridRow.getBounds());

    veltraView.setBounds (20, 170, 720, 220);
    typeRow.setBounds (29, 460, 252, 32);
    fillButton.setBounds (74, 514, 56, 26);
    copyNextButton.setBounds (144, 514, 92, 26);
    pluginMenu.setBounds (300, 460, 180, 26);
    editButton.setBounds (486, 460, 56, 26);
    parameterMenu.setBounds (300, 514, 180, 26);
    mapButton.setBounds (486, 514, 56, 26);
    minKnob.setBounds (562, 460, 82, 82);
    maxKnob.setBounds (648, 460, 82, 82);
}

void VeltraPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto* clicked = e.eventComponent;

    if (lengthField.editing && ! isInside (clicked, lengthField))
        lengthField.finish (true);

    // The grid row is exempt, so a click on it doesn't end the edit from here.
    if (gridField.editing && ! isInside (clicked, gridField) && clicked != &gridRow)
        gridField.finish (true);

    const auto& layer = processor.layers[(size_t) processor.getCurrentLayer()];

    // These four controls work on the selection. Clearing it on their mouse down would leave them
    // nothing to act on when the click arrives.
    if (! layer.selection.isEmpty() && ! isInside (clicked, veltraView) && ! isInside (clicked, typeRow)
        && ! isInside (clicked, fillButton) && ! isInside (clicked, copyNextButton))
        processor.setSelection ({ 0, 0 });

    // A focusable, enabled control keeps the focus it gets from the click; otherwise the panel
    // takes it, unless a field is still being edited.
    const auto clickedWantsFocus =
        clicked != nullptr && clicked != this && clicked->getWantsKeyboardFocus() && clicked->isEnabled();

    // Only a panel on screen can take the focus; JUCE asserts otherwise.
    if (! lengthField.editing && ! gridField.editing && ! clickedWantsFocus && isShowing())
        grabKeyboardFocus();
}

//==============================================================================
void VeltraPanel::paint (juce::Graphics& g)
{
    using torvane::Fonts;
    using torvane::Palette;

    g.fillAll (Palette::background());

    const auto c = juce::jlimit (0, VeltraProcessor::numLayers - 1, processor.getCurrentLayer());
    g.setColour (Palette::surface());
    // The line breaks under the current tab. For layer 1 it runs from 0 to 118 and from 234 to
    // 760, leaving 116 open.
    g.fillRect (0, 93, 118 * c, 1);
    g.fillRect (118 * c + 116, 93, 644 - 118 * c, 1);

    g.setColour (Palette::text());
    g.setFont (Fonts::regular (14.625f).withExtraKerningFactor (0.12f));
    g.drawText (veltra::texts::productTitle, titleArea.toFloat(), juce::Justification::centredRight, true);

    // Centres a caption on its control's horizontal extent, so captions follow when resized moves
    // a control.
    const auto labelOver = [&g] (const char* text, const juce::Component& control, float y)
    {
        g.drawText (text, juce::Rectangle<float> ((float) control.getX(), y, (float) control.getWidth(), 15.0f),
                    juce::Justification::centred, true);
    };

    g.setColour (Palette::strong());
    g.setFont (labelFont());
    labelOver ("LENGTH", lengthMenu, 108.0f);
    labelOver ("GRID", gridRow, 108.0f);
    labelOver ("START", startButton, 108.0f);
    labelOver ("MODE", modeSwitch, 108.0f);

    g.setColour (Palette::surface());

    for (const auto x : separatorX)
        g.fillRect (juce::Rectangle<float> ((float) x, 126.0f, 1.0f, 26.0f));

    g.setColour (Palette::muted());
    labelOver ("TYPE", typeRow, 442.0f);
    labelOver ("PLUGIN", pluginMenu, 442.0f);
    labelOver ("PARAMETER", parameterMenu, 496.0f);

    if (minKnob.isVisible())
    {
        for (const auto* knob : { &minKnob, &maxKnob })
            g.drawText (knob == &minKnob ? "MIN" : "MAX",
                        juce::Rectangle<float> ((float) knob->getX() - 6.0f, (float) knob->getY() - 17.0f,
                                                (float) knob->getWidth() + 12.0f, 15.0f),
                        juce::Justification::centred, true);
    }

    const auto right = (float) redoButton.getRight();
    g.setFont (Fonts::regular (12.5f));
    g.drawText (transportText, juce::Rectangle<float> (right + 10.0f, 64.0f, 730.0f - right, 30.0f),
                juce::Justification::centredRight, true);

    g.setColour (Palette::surface());
    g.fillRect (juce::Rectangle<float> (290.0f, 408.0f, 1.0f, 148.0f));

    g.setColour (Palette::strong());
    g.setFont (Fonts::medium (14.5f).withExtraKerningFactor (0.16f));
    g.drawText ("SHAPE", juce::Rectangle<float> (20.0f, 406.0f, 270.0f, 18.0f), juce::Justification::centred, true);
    g.drawText ("TARGET", juce::Rectangle<float> (290.0f, 406.0f, 450.0f, 18.0f), juce::Justification::centred, true);

    const auto& layer = processor.layers[(size_t) c];
    const auto n = (int) layer.pattern.cells.size();
    const auto s = layer.selection.getStart();
    const auto e = layer.selection.getEnd();
    juce::String status;

    // Indices are zero-based with an exclusive end, but the text counts from 1 inclusively. With
    // 16 slices, 2 to 5 reads "Slices 3–5 / 16" and 2 to 3 reads "Slice 3 / 16".
    if (s == e)
        status = juce::String (n) + (n == 1 ? " slice" : " slices");
    else if (e == s + 1)
        status = "Slice " + juce::String (s + 1) + " / " + juce::String (n);
    else
        status = "Slices " + juce::String (s + 1) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (e) + " / "
                 + juce::String (n);

    g.setColour (Palette::muted());
    g.setFont (Fonts::regular (11.5f));
    g.drawText (status, juce::Rectangle<float> (20.0f, 496.0f, 270.0f, 15.0f), juce::Justification::centred, true);

    // The hint fills the space of the hidden knobs. An error takes precedence, then the text
    // depends on whether a plugin is loaded.
    if (! minKnob.isVisible())
    {
        juce::String hint;

        if (processor.errorShown)
        {
            hint = processor.statusText;
            g.setColour (Palette::text());
        }
        else
        {
            hint = processor.instance != nullptr ? "Choose a parameter,\nor MAP one."
                                                 : "Load a plugin, or drop\na .vst3 file here.";
            g.setColour (Palette::muted());
        }

        g.drawFittedText (hint, juce::Rectangle<int> (562, 466, 168, 44), juce::Justification::centred, 3, 0.0f);
    }
}
