/*
 * Draws an about panel as one centred column and, over it, a view with the licence texts. The
 * panel paints its text rows itself, while the logo and links are child components placed by
 * resized; both work from columnHeight and the same row constants, so a change to a row must reach
 * all three. Showing the licences moves the keyboard focus into their editor, and closing them
 * hands it back to the panel through onClose. Hiding is how both views close, so they can be shown
 * again.
 */
#include "kit/AboutPanel.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace torvane
{
namespace
{
constexpr int logoArea = 92;
constexpr int logoHeight = 64;
constexpr int titleRow = 24;
constexpr int versionRow = 22;
constexpr int webLinkRow = 20;
constexpr int gapRow = 14;
constexpr int lineRow = 19;
constexpr int licensesRow = 30;
constexpr int linkHeight = 20;

int textWidth (const juce::Font& font, const juce::String& text)
{
    return juce::roundToInt (font.getStringWidthFloat (text));
}

// isKeyCode looks at the key alone, so the modifiers are tested separately: Shift+Escape does not
// count.
bool isPlainEscape (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::escapeKey) && ! key.getModifiers().isAnyModifierKeyDown();
}
} // namespace

LicensesView::LicensesView (const juce::String& licenceText) : text (licenceText)
{
    setWantsKeyboardFocus (true);

    editor.setComponentID ("licensesText");
    editor.setMultiLine (true, true);
    editor.setReadOnly (true);
    editor.setCaretVisible (false);
    editor.setScrollbarsShown (true);
    editor.setScrollBarThickness (8);
    editor.setPopupMenuEnabled (false);
    // The font applies to text inserted later, so it is set here, before showLicenses fills the
    // editor.
    editor.setFont (Fonts::regular (12.0f));

    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, Palette::text());

    // The text editor scrolls through a viewport among its children, so the thumb colour is set on
    // that viewport's own scroll bar.
    for (auto* child : editor.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, Palette::muted());

    backLink.setComponentID ("licensesBack");
    backLink.onClick = [this] { close(); };

    addAndMakeVisible (editor);
    addAndMakeVisible (backLink);
    setVisible (false);
}

LicensesView::~LicensesView() = default;

void LicensesView::close()
{
    // Hidden before the callback runs, so that the panel takes the focus back from a view that is
    // already gone from the screen.
    setVisible (false);

    if (onClose)
        onClose();
}

void LicensesView::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background());
    g.setColour (Palette::strong());
    g.setFont (Fonts::medium (14.5f).withExtraKerningFactor (0.16f));
    g.drawText ("LICENSES", juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 56)),
                juce::Justification::centred, true);
}

bool LicensesView::keyPressed (const juce::KeyPress& key)
{
    // Reporting the key as used keeps it from the parent panel, whose own Escape handling would
    // close that as well.
    if (isPlainEscape (key))
    {
        close();
        return true;
    }

    // The editor panel beneath must not act on its shortcuts while this covers it.
    return key.getModifiers().isCommandDown();
}

void LicensesView::resized()
{
    // The header takes its height first, then the footer, and the text gets the rest. A height of
    // 300 gives 56, 48 and 196; a height of 80 gives 56, 24 and 0, so no part becomes negative.
    const auto header = juce::jmin (getHeight(), 56);
    const auto rest = getHeight() - header;
    const auto footer = juce::jmin (rest, 48);
    const auto body = rest - footer;

    const auto bw = textWidth (Fonts::regular (13.0f), backLink.text) + 12;
    backLink.setBounds ((getWidth() - bw) / 2, header + body + (footer - 22) / 2, bw, 22);

    // Narrow views keep a margin of 20 on each side. At 640 both branches give 600, so the width
    // does not jump.
    const auto ew = getWidth() < 640 ? getWidth() - 40 : 600;
    editor.setBounds ((getWidth() - ew) / 2, header, ew, body);
}

//==============================================================================
AboutPanel::AboutPanel (Info values) : info (std::move (values)), logo (Palette::text()), webLink (info.url)
{
    setWantsKeyboardFocus (true);
    setVisible (false);

    addAndMakeVisible (logo);

    webLink.setComponentID ("webLink");
    addChildComponent (webLink);
    webLink.setVisible (info.url.isNotEmpty());

    // Without licence text the view is not created, so licensesView stays null and the methods
    // that use it test for that.
    if (info.licenses.isNotEmpty())
    {
        licensesLink.setComponentID ("licensesLink");
        licensesLink.onClick = [this] { showLicenses(); };
        addAndMakeVisible (licensesLink);

        licensesView = std::make_unique<LicensesView> (info.licenses);
        licensesView->setComponentID ("licensesView");
        licensesView->onClose = [this]
        {
            // A component that is not showing cannot take the keyboard focus.
            if (isShowing())
                grabKeyboardFocus();
        };
        addChildComponent (*licensesView);
    }
}

AboutPanel::~AboutPanel()
{
    // Destroys the view while the panel's other members, which its onClose reaches through this,
    // still exist.
    licensesView.reset();
}

// Adds up the rows that are present. With 3 dependencies, a heading, a link and licences it is 19
// * 4 + 30 + 92 + 24 + 22 + 20 + 14 = 278.
int AboutPanel::columnHeight() const
{
    const auto lines = info.dependencies.size();
    // A heading with no lines below it takes no row; paint draws it under the same condition.
    const auto heading = info.dependenciesHeading.isNotEmpty() && lines > 0 ? 1 : 0;

    return lineRow * (lines + heading) + (info.licenses.isNotEmpty() ? licensesRow : 0) + logoArea + titleRow
           + versionRow + (info.url.isNotEmpty() ? webLinkRow : 0) + gapRow;
}

void AboutPanel::showLicenses()
{
    if (licensesView == nullptr)
        return;

    auto& view = *licensesView;
    view.setVisible (true);
    view.toFront (false);

    // The text is put in at the first opening and kept for later ones.
    if (view.editor.getTotalNumChars() == 0)
        view.editor.setText (view.text, false);

    // Each opening starts at the top, wherever the last reading stopped.
    view.editor.moveCaretToTop (false);

    if (view.isShowing())
        view.editor.grabKeyboardFocus();
}

void AboutPanel::mouseUp (const juce::MouseEvent&)
{
    // Clicks on the logo and the links go to them; any other click closes the panel.
    setVisible (false);
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background());

    const auto n = columnHeight();
    // Starts below the logo's area. For a column of 278 in a height of 400 the top is 61, so y is
    // 153 and room is 186.
    auto y = (getHeight() - n) / 2 + juce::jmin (n, logoArea);
    auto room = n - juce::jmin (n, logoArea);

    // Hands out the next full-width row and moves y down by it. A row is cut to the room left, so
    // rows cannot run past the column.
    auto nextRow = [&] (int height)
    {
        const auto taken = juce::jmin (room, height);
        const juce::Rectangle<int> row (0, y, getWidth(), taken);
        y += taken;
        room -= taken;
        return row;
    };

    auto drawRow = [&] (const juce::String& line, juce::Colour colour, const juce::Font& font, int height)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (line, nextRow (height), juce::Justification::centred, true);
    };

    const auto body = Fonts::regular (13.0f);
    drawRow (info.productName, Palette::strong(), Fonts::medium (18.0f).withExtraKerningFactor (0.14f), titleRow);
    drawRow ("Version " + info.version, Palette::text(), body, versionRow);

    // Left blank for the link component, which resized places here: in the example, 61 + 92 + 24 +
    // 22 = 199 is also y after the title and version rows.
    if (info.url.isNotEmpty())
        nextRow (webLinkRow);

    nextRow (gapRow);

    if (info.dependenciesHeading.isNotEmpty() && ! info.dependencies.isEmpty())
        drawRow (info.dependenciesHeading, Palette::text(), body, lineRow);

    for (auto& dependency : info.dependencies)
        drawRow (dependency, Palette::muted(), body, lineRow);

    const auto footer = juce::jmin (getHeight(), 36);
    g.setColour (withMultipliedAlpha (Palette::muted(), 0.7f));
    g.setFont (Fonts::regular (10.0f).withExtraKerningFactor (0.08f));
    g.drawText ("click anywhere to close", juce::Rectangle<int> (0, getHeight() - footer, getWidth(), footer),
                juce::Justification::centred, true);
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent component.
    if (! isPlainEscape (key))
        return false;

    setVisible (false);
    return true;
}

void AboutPanel::resized()
{
    const auto n = columnHeight();
    const auto top = (getHeight() - n) / 2;

    const auto ratio = logo.aspectRatio();
    // A logo without a usable ratio gets no width; a ratio of 2.5 gives 160.
    const auto w = ratio > 0.0f ? juce::roundToInt ((float) logoHeight * ratio) : 0;
    logo.setBounds ((getWidth() - w) / 2, top, w, logoHeight);

    const auto tw = textWidth (Fonts::regular (13.0f), WebLink::displayTextFor (info.url)) + 2;
    webLink.setBounds ((getWidth() - tw) / 2, top + logoArea + titleRow + versionRow, tw, linkHeight);

    if (licensesView != nullptr)
    {
        const auto lw = textWidth (Fonts::regular (13.0f), licensesLink.text);
        // The link sits at the bottom of the column, in the last 20 of the 30 that licensesRow
        // reserves. The extra 12 in width is shared by both sides, which keeps the text centred.
        licensesLink.setBounds ((getWidth() - lw - 12) / 2, top + n - linkHeight, lw + 12, linkHeight);
        licensesView->setBounds (getLocalBounds());
    }
}

} // namespace torvane
