/*
 * Checks the layout, drawing, keys and focus of AboutPanel and of the LicensesView it holds. The
 * geometry tests use fixed bounds, mostly 760 by 572, and where drawn text matters they paint into
 * a recording Canvas and find the rows by colour and baseline. The key tests call the handlers
 * directly, while the focus and web link tests place an Owner in a real window and skip themselves
 * without a display. Closing goes step by step: first the licences, then the panel, after which
 * the focus is back with the owner.
 */
#include "KitTestSupport.h"

#include "kit/AboutPanel.h"
#include "kit/BuildInfo.h"
#include "kit/Palette.h"

#include <TorvaneLicenses.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

namespace
{
using torvane::AboutPanel;
using torvane::Palette;

juce::String licenceNotices()
{
    // The embedded text is UTF-8 and is passed with its size, so it is decoded as such and does
    // not depend on a terminating zero.
    return juce::String::fromUTF8 (TorvaneLicenses::thirdpartylicenses_txt,
                                   TorvaneLicenses::thirdpartylicenses_txtSize);
}

// The tests' numbers depend on these values: two dependencies make two rows of 19, and the address
// and the licence text each add a link to the column.
AboutPanel::Info productInfo()
{
    return { "VELTRA INSTRUMENT",
             "0.1.4",
             { "JUCE 9.0.6", "Steinberg VST3 SDK 3.8.0" },
             "Dependencies:",
             "https://torvanebrenmor.com/veltra",
             "Licence text\nsecond line" };
}

/** The baselines of the glyphs drawn in a colour, one per text row. */
std::vector<float> rowBaselines (const torvane::test::RecordingRenderer& renderer, juce::Colour colour)
{
    std::vector<float> rows;

    // Glyphs arrive in drawing order, so a new row starts when the height differs by more than
    // half a pixel from the last one. This relies on each row being drawn completely before the
    // next in that colour.
    for (auto& glyph : renderer.glyphsIn (colour))
        if (rows.empty() || std::abs (rows.back() - glyph.bounds.getY()) > 0.5f)
            rows.push_back (glyph.bounds.getY());

    return rows;
}

// Accepts the range from top up to but not including top + height. Where exactly a baseline falls
// inside its row depends on the font, so only the row is checked.
void expectWithin (float value, int top, int height, const char* what)
{
    EXPECT_GE (value, (float) top) << what;
    EXPECT_LT (value, (float) (top + height)) << what;
}

TEST (AboutPanel, CreditsTheLibrariesActuallyBuiltAgainst)
{
    const auto credits = torvane::builtWithLibraries();
    ASSERT_EQ (credits.size(), 2);
    // Both sides have to be brought to one form: "JUCE 9.0.6" becomes "JUCE v9.0.6", the way the
    // framework reports itself. If the prefix were missing, nothing would follow "JUCE v" and the
    // check would fail.
    EXPECT_EQ ("JUCE v" + credits[0].fromFirstOccurrenceOf ("JUCE ", false, false),
               juce::SystemStats::getJUCEVersion());
    EXPECT_EQ ("VST " + credits[1].fromFirstOccurrenceOf ("Steinberg VST3 SDK ", false, false),
               juce::String (kVstVersionString));
}

TEST (AboutPanel, LaysOutTheColumnOnTheDesignSurface)
{
    AboutPanel panel (productInfo());
    panel.setBounds (0, 0, 760, 572);

    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (panel.getWantsKeyboardFocus());
    // From the top: logo 64, gap 28, title 24, version 22, web link 20, gap 14, heading 19, two
    // dependencies of 19, gap 10, licences link 20, which makes 259.
    EXPECT_EQ (panel.columnHeight(), 259);

    // top = (572 - 259) / 2 = 156.
    const auto logoWidth = juce::roundToInt (64.0f * panel.logo.aspectRatio());
    EXPECT_EQ (panel.logo.getBounds(), juce::Rectangle<int> ((760 - logoWidth) / 2, 156, logoWidth, 64));
    // 156 + 64 + 28 + 24 + 22 = 294, directly below the version row.
    EXPECT_EQ (panel.webLink.getY(), 294);
    EXPECT_EQ (panel.webLink.getHeight(), 20);
    EXPECT_TRUE (panel.webLink.isVisible());
    EXPECT_EQ (panel.webLink.getComponentID(), "webLink");
    // The dependencies end at 366 + 19 = 385, and a gap of 10 follows.
    EXPECT_EQ (panel.licensesLink.getY(), 395);
    EXPECT_EQ (panel.licensesLink.getHeight(), 20);
    EXPECT_EQ (panel.licensesLink.getComponentID(), "licensesLink");
    EXPECT_EQ (panel.licensesLink.getParentComponent(), &panel);
    ASSERT_NE (panel.licensesView, nullptr);
    EXPECT_EQ (panel.licensesView->getComponentID(), "licensesView");
    EXPECT_EQ (panel.licensesView->getBounds(), panel.getLocalBounds());
    EXPECT_FALSE (panel.licensesView->isVisible());

    // The links are centred on the width of their text.
    EXPECT_NEAR (panel.webLink.getBounds().getCentreX(), 380, 1);
    EXPECT_NEAR (panel.licensesLink.getBounds().getCentreX(), 380, 1);

    torvane::test::Canvas canvas (760, 572);
    // Calls the panel's own paint only. The child components are not drawn, so the text of the
    // links cannot add rows to the colours counted below.
    panel.paint (canvas.g);
    const auto& r = canvas.renderer;

    const auto title = rowBaselines (r, Palette::strong());
    ASSERT_EQ (title.size(), 1u);
    expectWithin (title[0], 248, 24, "title");

    // Version and heading share this colour, so the rows come in drawing order: version first,
    // heading second.
    const auto plain = rowBaselines (r, Palette::text());
    ASSERT_EQ (plain.size(), 2u);
    expectWithin (plain[0], 272, 22, "version");
    expectWithin (plain[1], 328, 19, "heading");

    const auto lines = rowBaselines (r, Palette::muted());
    ASSERT_EQ (lines.size(), 2u);
    expectWithin (lines[0], 347, 19, "first dependency");
    expectWithin (lines[1], 366, 19, "second dependency");

    // The footer has the muted colour at alpha 179 of 255, about 70 percent. glyphsIn compares the
    // whole colour including alpha, which keeps the footer out of the dependency rows above. The
    // cast selects the byte overload of withAlpha, not the one that takes a float from 0 to 1.
    const auto footer = rowBaselines (r, Palette::muted().withAlpha ((juce::uint8) 179));
    ASSERT_EQ (footer.size(), 1u);
    // The footer belongs to the lowest 36 pixels of the panel, not to the centred column.
    expectWithin (footer[0], 572 - 36, 36, "footer");
}

TEST (AboutPanel, OptionalRowsTakeNoRoom)
{
    struct Case
    {
        const char* name;
        std::function<void (AboutPanel::Info&)> change;
        // Missing rows shorten the column, which is then centred anew, so the heading moves as
        // well. Without the address: 259 - 20 = 239, top (572 - 239) / 2 = 166, heading at 166 +
        // 172 - 20 = 318. Without licences the link and its gap of 10 go: 229, top 171, heading at
        // 171 + 172 = 343.
        int columnHeight;
        int headingRowTop; // -1: no heading drawn
    };

    const Case cases[] = {
        { "all", [] (AboutPanel::Info&) {}, 259, 328 },
        { "no address", [] (AboutPanel::Info& i) { i.url = {}; }, 239, 318 },
        { "no licences", [] (AboutPanel::Info& i) { i.licenses = {}; }, 229, 343 },
        { "heading without dependencies", [] (AboutPanel::Info& i) { i.dependencies.clear(); }, 202, -1 },
        { "dependencies without heading", [] (AboutPanel::Info& i) { i.dependenciesHeading = {}; }, 240, -1 },
    };

    for (auto& c : cases)
    {
        auto info = productInfo();
        c.change (info);
        AboutPanel panel (info);
        panel.setBounds (0, 0, 760, 572);
        EXPECT_EQ (panel.columnHeight(), c.columnHeight) << c.name;

        torvane::test::Canvas canvas (760, 572);
        panel.paint (canvas.g);
        const auto plain = rowBaselines (canvas.renderer, Palette::text());

        // Without a heading only the version row is left in this colour. A heading with no
        // dependencies is not drawn either: that column loses 3 * 19 = 57 and measures 202.
        if (c.headingRowTop < 0)
        {
            EXPECT_EQ (plain.size(), 1u) << c.name;
        }
        else
        {
            ASSERT_EQ (plain.size(), 2u) << c.name;
            expectWithin (plain[1], c.headingRowTop, 19, c.name);
        }
    }

    // With neither address nor licences, the web link is hidden, while the licences view is not
    // created and its link is not added to the panel. showLicenses must then do nothing instead of
    // using the null view.
    auto info = productInfo();
    info.url = {};
    info.licenses = {};
    AboutPanel bare (info);
    bare.setBounds (0, 0, 760, 572);
    EXPECT_FALSE (bare.webLink.isVisible());
    EXPECT_EQ (bare.licensesView, nullptr);
    EXPECT_EQ (bare.licensesLink.getParentComponent(), nullptr);
    bare.showLicenses();
    EXPECT_EQ (bare.licensesLink.getParentComponent(), nullptr);
}

TEST (AboutPanel, ClosesOnBackgroundClickAndPlainEscapeOnly)
{
    AboutPanel panel (productInfo());
    panel.setBounds (0, 0, 760, 572);

    // Each key is paired with whether it closes the panel. The same flag is the expected result of
    // keyPressed, so a key that does not close is passed on to the parent.
    const std::pair<juce::KeyPress, bool> keys[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
    };

    for (auto& [key, closes] : keys)
    {
        // Shown again in every round, since an Escape that worked has hidden the panel.
        panel.setVisible (true);
        EXPECT_EQ (panel.keyPressed (key), closes) << key.getTextDescription();
        EXPECT_EQ (panel.isVisible(), ! closes) << key.getTextDescription();
    }

    panel.setVisible (true);
    // The point (30, 30) lies outside the centred column and so counts as background.
    panel.mouseUp (torvane::test::mouseAt (panel, { 30.0f, 30.0f }));
    EXPECT_FALSE (panel.isVisible());
}

TEST (LicensesView, LaysOutHeaderTextAndBack)
{
    torvane::LicensesView view ("text");
    view.setBounds (0, 0, 760, 572);

    // The width of 600 leaves 80 on each side. The height is 572 less 56 for the header and 48 for
    // the row with the back link: 468.
    EXPECT_EQ (view.editor.getBounds(), juce::Rectangle<int> (80, 56, 600, 468));
    // The editor ends at 524, and the link is centred in the 48 below it: 524 + (48 - 22) / 2 =
    // 537.
    EXPECT_EQ (view.backLink.getY(), 537);
    EXPECT_EQ (view.backLink.getHeight(), 22);
    EXPECT_NEAR (view.backLink.getBounds().getCentreX(), 380, 1);
    EXPECT_EQ (view.editor.getComponentID(), "licensesText");
    EXPECT_EQ (view.backLink.getComponentID(), "licensesBack");
    EXPECT_TRUE (view.editor.isReadOnly());
    EXPECT_TRUE (view.editor.isMultiLine());

    view.setBounds (0, 0, 500, 80);
    // Here the side margins are 20. Only 80 - 56 = 24 pixels remain below the header, less than
    // the 48 of the back row, so the editor gets height 0 instead of a negative one and the link
    // is centred in those 24.
    EXPECT_EQ (view.editor.getBounds(), juce::Rectangle<int> (20, 56, 460, 0));
    EXPECT_EQ (view.backLink.getY(), 56 + (24 - 22) / 2);
}

TEST (LicensesView, EscapeClosesAndCommandKeysAreSwallowed)
{
    torvane::LicensesView view ("text");
    int closes = 0;
    view.onClose = [&closes] { ++closes; };

    // Key, whether it is consumed, whether it closes the view. The two flags differ for command
    // keys: they are consumed without closing, so they do not reach the components behind the
    // licences.
    const std::tuple<juce::KeyPress, bool, bool> keys[] = {
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), true, false },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), true,
          false },
        { juce::KeyPress ('z'), false, false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false, false },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, true },
    };

    for (auto& [key, consumed, closesView] : keys)
    {
        view.setVisible (true);
        // Comparing with the count before the key shows that closing calls onClose exactly once.
        const auto before = closes;
        EXPECT_EQ (view.keyPressed (key), consumed) << key.getTextDescription();
        EXPECT_EQ (closes - before, closesView ? 1 : 0) << key.getTextDescription();
        EXPECT_EQ (view.isVisible(), ! closesView) << key.getTextDescription();
    }

    view.setVisible (true);
    view.backLink.onClick();
    EXPECT_FALSE (view.isVisible());
    // One call from the plain Escape in the table and one from the back link.
    EXPECT_EQ (closes, 2);
}

TEST (AboutPanel, LicencesAreFilledOnceAndShownFromTheTop)
{
    auto info = productInfo();
    info.licenses = licenceNotices();
    AboutPanel panel (info);
    panel.setBounds (0, 0, 760, 572);
    auto& view = *panel.licensesView;

    // The text is not filled in until the licences are first opened.
    EXPECT_EQ (view.editor.getTotalNumChars(), 0);
    panel.licensesLink.onClick();
    EXPECT_TRUE (view.isVisible());
    // The last child is the frontmost one, so the view covers the rest of the panel.
    EXPECT_EQ (panel.getIndexOfChildComponent (&view), panel.getNumChildComponents() - 1);
    EXPECT_EQ (view.editor.getText(), info.licenses);

    view.editor.moveCaretToEnd (false);
    // Marks the editor with other text and leaves the caret away from the start. After reopening,
    // "kept" shows that the text was not filled in again, and caret position 0 that the view went
    // back to the top.
    view.editor.setText ("kept", false);
    view.setVisible (false);

    panel.showLicenses();
    EXPECT_EQ (view.editor.getText(), "kept");
    EXPECT_EQ (view.editor.getCaretPosition(), 0);
}

/** An owner that records the keys reaching it, as the editor panel would. */
struct Owner : juce::Component
{
    // Holds the panel as a child without owning it or making it visible, so the panel must be
    // declared before the owner and each test shows it itself.
    explicit Owner (AboutPanel& about)
    {
        setWantsKeyboardFocus (true);
        setSize (760, 572);
        about.setBounds (getLocalBounds());
        addChildComponent (about);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key.getTextDescription());
        // Reports the key as used, so it ends here. Only keys that the focused child and its
        // parents below the owner refused are recorded.
        return true;
    }

    juce::StringArray keys;
};

TEST (AboutPanel, FocusReturnsStepByStepOnEscape)
{
    if (! torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display for keyboard focus";

    auto info = productInfo();
    info.licenses = licenceNotices();
    AboutPanel about (info);
    Owner owner (about);
    // Declared last and so destroyed first: the window is closed while the owner and the panel
    // still exist.
    torvane::test::DesktopHarness desktop (owner);
    auto& view = *about.licensesView;

    owner.grabKeyboardFocus();
    about.setVisible (true);
    about.toFront (true);
    about.grabKeyboardFocus();
    // The false means that the panel itself must have the focus; a focused child would not count.
    ASSERT_TRUE (about.hasKeyboardFocus (false));

    // Command-Z reaches the owner while only the about panel has the focus.
    desktop.key (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (owner.keys.size(), 1);

    about.showLicenses();
    ASSERT_TRUE (view.editor.hasKeyboardFocus (false));

    // ... but not while the licences are shown.
    desktop.key (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (owner.keys.size(), 1);

    desktop.key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (view.isVisible());
    EXPECT_TRUE (about.isVisible());
    EXPECT_TRUE (about.hasKeyboardFocus (false));

    desktop.key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (about.isVisible());
    EXPECT_TRUE (owner.hasKeyboardFocus (false));
    // Still only the first Command-Z: both Escapes were consumed on the way, one by the licences
    // and one by the panel.
    EXPECT_EQ (owner.keys.size(), 1);
}

TEST (AboutPanel, ClickOnTheWebLinkOpensThePageAndKeepsThePanel)
{
    if (! torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display for real mouse input";

    AboutPanel about (productInfo());
    Owner owner (about);
    torvane::test::DesktopHarness desktop (owner);
    about.setVisible (true);

    juce::StringArray opened;
    // Replaced before the click, so the address is collected here and no browser is started.
    about.webLink.onOpen = [&opened] (const juce::String& url) { opened.add (url); };

    // The click goes through the window's peer, so it reaches the link and not the panel behind
    // it, whose mouseUp would close it.
    const auto onLink = about.webLink.getBounds().getCentre().toFloat();
    desktop.press (onLink);
    desktop.release (onLink);
    EXPECT_EQ (opened, juce::StringArray ("https://torvanebrenmor.com/veltra"));
    EXPECT_TRUE (about.isVisible());

    desktop.press ({ 40.0f, 40.0f });
    desktop.release ({ 40.0f, 40.0f });
    EXPECT_FALSE (about.isVisible());
}

TEST (AboutPanel, SnapshotsOfThePanelAndTheLicences)
{
    auto info = productInfo();
    // Still two entries, so the column remains 259 high and the logo starts at 156.
    info.dependencies = torvane::builtWithLibraries();
    info.licenses = licenceNotices();
    AboutPanel panel (info);
    panel.setBounds (0, 0, 760, 572);
    panel.setVisible (true);

    const auto about = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    torvane::test::saveArtefact (about, "about-panel");
    EXPECT_EQ (about.getPixelAt (3, 3), Palette::background());
    EXPECT_EQ (about.getPixelAt (757, 300), Palette::background());
    // The logo, 64 high at the top of the column: its ring's left side and its hub.
    EXPECT_EQ (about.getPixelAt (panel.logo.getX() + 1, 188), Palette::text());
    EXPECT_EQ (about.getPixelAt (panel.logo.getX() + 32, 188), Palette::text());

    panel.showLicenses();
    const auto licences = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    torvane::test::saveArtefact (licences, "licenses-view");
    EXPECT_EQ (licences.getPixelAt (3, 300), Palette::background());
    // The text box is see-through: the view's background shows inside its margin.
    EXPECT_EQ (licences.getPixelAt (81, 57), Palette::background());
}
} // namespace
