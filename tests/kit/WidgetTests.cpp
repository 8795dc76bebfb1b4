/*
 * Covers the small widgets: the hover fade they share, the info button, text and web links, and
 * the knob. Most tests call mouse handlers directly and advance the fade by ticks, so they need no
 * window or clock. Two tests drive input through a desktop window, because leaving and releasing
 * outside depend on hit testing, and skip themselves without a display. Painting is checked by
 * recorded paths for the info button and by sampled pixels for a gallery of widgets at rest and
 * lit.
 */
#include "KitTestSupport.h"

#include "kit/Fonts.h"
#include "kit/HoverFade.h"
#include "kit/InfoButton.h"
#include "kit/Knob.h"
#include "kit/Links.h"
#include "kit/LookAndFeel.h"
#include "kit/Palette.h"

#include <gtest/gtest.h>

namespace
{
using torvane::Palette;
using torvane::test::mouseAt;
using torvane::test::tick;

TEST (HoverFade, StepsAcrossTheDurationAtSixtyHertz)
{
    // 0.2 s at 60 steps a second makes 12 steps of 1/12; the interval is 1000 / 60 cut down to 16
    // whole milliseconds.
    torvane::HoverFade fade (0.2);
    int changes = 0;
    fade.onChange = [&changes] { ++changes; };

    fade.setTarget (true);
    EXPECT_TRUE (fade.isTimerRunning());
    EXPECT_EQ (fade.getTimerInterval(), 16);

    tick (fade);
    EXPECT_FLOAT_EQ (fade.amount, 1.0f / 12.0f);

    // Eleven steps in all, 11/12, so the fade is still short of its end.
    tick (fade, 10);
    EXPECT_LT (fade.amount, 1.0f);
    EXPECT_TRUE (fade.isTimerRunning());

    // Twelve float steps of 1/12 land within rounding of 1; the step after
    // reaches it exactly and stops the timer.
    tick (fade);
    EXPECT_NEAR (fade.amount, 1.0f, 1.0e-6f);

    // The limit of 20 ends the loop for a fade that keeps changing without settling.
    while (fade.isTimerRunning() && changes < 20)
        tick (fade);

    EXPECT_EQ (fade.amount, 1.0f);
    // Twelve steps, plus at most one more to close the rounding gap.
    EXPECT_LE (changes, 13);

    // The logo's slower fade: 18 steps.
    torvane::HoverFade slow (0.3);
    slow.setTarget (true);
    // 17 of 18 steps is about 0.944, clearly below the end; the next tick arrives within rounding.
    tick (slow, 17);
    EXPECT_LT (slow.amount, 0.99f);
    tick (slow);
    EXPECT_NEAR (slow.amount, 1.0f, 1.0e-6f);
}

TEST (HoverFade, ReversesFromWhereItIsAndIgnoresRepeatedTargets)
{
    torvane::HoverFade fade (0.2);
    fade.setTarget (true);
    tick (fade, 6);
    ASSERT_FLOAT_EQ (fade.amount, 0.5f);

    // A second enter neither restarts nor speeds up the fade.
    fade.setTarget (true);
    EXPECT_FLOAT_EQ (fade.amount, 0.5f);
    tick (fade);
    EXPECT_FLOAT_EQ (fade.amount, 7.0f / 12.0f);

    // Turning back starts from 7/12, so one tick gives 6/12 and six more reach 0. A restart from
    // either end would miss these values.
    fade.setTarget (false);
    tick (fade);
    EXPECT_FLOAT_EQ (fade.amount, 0.5f);
    tick (fade, 6);
    EXPECT_EQ (fade.amount, 0.0f);
    EXPECT_FALSE (fade.isTimerRunning());
}

TEST (InfoButton, PaintsARingAndACentredMark)
{
    torvane::InfoButton button;
    button.setBounds (0, 0, 17, 17);

    EXPECT_EQ (button.getTitle(), "About");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    torvane::test::Canvas canvas (17, 17);
    button.paint (canvas.g);
    // Paths are recorded in the order they are drawn, so index 0 is the ring and index 1 the mark.
    const auto paths = canvas.renderer.paths();
    ASSERT_EQ (paths.size(), 2u);

    // Ring of diameter 15 at (1, 1), stroked 1.4 wide.
    const auto ring = paths[0].bounds;
    // Half of the 1.4 stroke lies outside the ring on each side, which moves the left edge to 0.3
    // and widens the outline to 16.4.
    EXPECT_NEAR (ring.getX(), 1.0f - 0.7f, 0.05f);
    EXPECT_NEAR (ring.getWidth(), 15.0f + 1.4f, 0.1f);
    EXPECT_EQ (paths[0].colour, Palette::icon());

    // The "?" in Medium at 0.6 x 17 = 10.2, centred on the ring.
    juce::GlyphArrangement reference;
    // Placed at the origin because only the height of this reference is compared; the position is
    // checked against the button's middle, 17 / 2 = 8.5.
    reference.addLineOfText (torvane::Fonts::medium (10.2f), "?", 0.0f, 0.0f);
    juce::Path referencePath;
    reference.createPath (referencePath);

    const auto mark = paths[1].bounds;
    EXPECT_NEAR (mark.getCentreX(), 8.5f, 0.01f);
    EXPECT_NEAR (mark.getCentreY(), 8.5f, 0.01f);
    EXPECT_NEAR (mark.getHeight(), referencePath.getBounds().getHeight(), 0.01f);
}

TEST (InfoButton, HoverBlendsTowardTheAccentOfItsLookAndFeel)
{
    torvane::LookAndFeel lf;
    lf.hueSource = [] { return 0.0f; };
    torvane::InfoButton button;
    button.setBounds (0, 0, 17, 17);

    // Takes a fresh canvas each time, so the first recorded path belongs to the paint just made
    // and not to an earlier one.
    auto ringColour = [&button]
    {
        torvane::test::Canvas canvas (17, 17);
        button.paint (canvas.g);
        return canvas.renderer.paths()[0].colour;
    };

    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));

    while (button.fade.isTimerRunning())
        tick (button.fade);

    // The button has no kit look and feel yet, so a full hover blends to the fallback colour.
    EXPECT_EQ (ringColour(), Palette::iconHover());

    // The fade stays at 1 while the look and feel changes, which shows that the accent is looked
    // up during paint and not kept from the mouse enter.
    button.setLookAndFeel (&lf);
    EXPECT_EQ (ringColour().getARGB(), 0xFFF25A5Au);

    button.mouseExit (mouseAt (button, { 30.0f, 5.0f }));
    EXPECT_FALSE (button.fade.targetOn);
    // Set directly to test the blend at an exact half without ticking; the exit only changed the
    // target.
    button.fade.amount = 0.5f;
    EXPECT_EQ (ringColour(), Palette::icon().interpolatedWith (juce::Colour (0xFFF25A5A), 0.5f));

    button.setLookAndFeel (nullptr);
}

TEST (TextLink, FiresInsideItsBoundsAndResetsItsHover)
{
    torvane::TextLink link ("Licenses");
    link.setBounds (0, 0, 80, 20);
    int clicks = 0;
    // Holds the change count seen inside the latest click. Equality with the final count shows
    // that no fade change came during or after that callback.
    int repaintsAtClick = -1;
    int changes = 0;
    link.fade.onChange = [&changes] { ++changes; };
    link.onClick = [&]
    {
        ++clicks;
        repaintsAtClick = changes;
    };

    EXPECT_EQ (link.getTitle(), "Licenses");

    // The link has to be partly lit before the release, or the later check for a dark link would
    // prove nothing.
    link.mouseEnter (mouseAt (link, { 10.0f, 10.0f }));
    tick (link.fade, 5);
    ASSERT_GT (link.fade.amount, 0.0f);

    struct Case
    {
        juce::Point<float> at;
        bool fires;
    };

    // Bounds include the left and top edges but not the right and bottom ones: in an 80 x 20 link,
    // 79.5 across still fires while 80 across and 20 down do not.
    const Case cases[] = {
        { { 80.0f, 10.0f }, false }, { { -0.5f, 10.0f }, false }, { { 40.0f, 20.0f }, false },
        { { 79.5f, 10.0f }, true },  { { 0.0f, 0.0f }, true },
    };

    for (auto& c : cases)
    {
        const auto before = clicks;
        link.mouseUp (mouseAt (link, c.at));
        EXPECT_EQ (clicks - before, c.fires ? 1 : 0) << c.at.toString();
    }

    // The hover went off at once, and the owner's repaint ran before onClick.
    EXPECT_FALSE (link.fade.targetOn);
    // Exactly 0 with no ticks in between, so a click drops the hover at once instead of fading it.
    EXPECT_EQ (link.fade.amount, 0.0f);
    EXPECT_FALSE (link.fade.isTimerRunning());
    EXPECT_EQ (repaintsAtClick, changes);
}

TEST (WebLink, ShowsTheAddressWithoutSchemeAndTrailingSlashes)
{
    // Text starts after the first "://" and loses its trailing slashes. The third row keeps the
    // second scheme inside its query, and an address without a scheme gives an empty text.
    const std::pair<const char*, const char*> table[] = {
        { "https://torvanebrenmor.com/veltra/", "torvanebrenmor.com/veltra" },
        { "https://example.org///", "example.org" },
        { "http://example.org/a?next=https://b.org/", "example.org/a?next=https://b.org" },
        { "example.org/veltra", "" },
        { "", "" },
    };

    for (auto& [address, shown] : table)
        EXPECT_EQ (torvane::WebLink::displayTextFor (address), juce::String (shown)) << address;
}

TEST (WebLink, AddressForTheBrowserCannotReachTheLaunchersShell)
{
    const juce::String hostile ("https://example.org/\"$(touch /tmp/x)`id`\\");
    const auto safe = torvane::WebLink::addressForBrowser (hostile);

#if JUCE_LINUX
    // Within double quotes a POSIX shell still acts on the quote, dollar, backtick and backslash,
    // so these four become percent codes. Spaces and brackets have no effect there and pass
    // unchanged.
    EXPECT_EQ (safe, "https://example.org/%22%24(touch /tmp/x)%60id%60%5C");
#else
    EXPECT_EQ (safe, hostile);
#endif

    // An ordinary address must come through unaltered on every platform.
    EXPECT_EQ (torvane::WebLink::addressForBrowser ("https://torvanebrenmor.com/veltra"),
               "https://torvanebrenmor.com/veltra");
}

TEST (Knob, PlaceholderPassesClicksOnAndIgnoresDrags)
{
    torvane::Knob knob;
    knob.setBounds (0, 0, 60, 60);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.setNumDecimalPlacesToDisplay (2);
    // Gives the double click a visible effect: if the placeholder let it through, the value would
    // fall from 0.5 to 0.
    knob.setDoubleClickReturnValue (true, 0.0);

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), Palette::strong());

    int placeholderEvents = 0;
    knob.onPlaceholderClick = [&placeholderEvents] (const juce::MouseEvent&) { ++placeholderEvents; };
    knob.placeholder = true;
    knob.previewValue = 0.25;

    // Five mouse calls follow. Together they must raise two placeholder events, and none of them
    // may move the value.
    knob.mouseDown (mouseAt (knob, { 30.0f, 30.0f }));
    knob.mouseDrag (mouseAt (knob, { 30.0f, -100.0f }));
    knob.mouseUp (mouseAt (knob, { 30.0f, -100.0f }));
    knob.mouseDoubleClick (mouseAt (knob, { 30.0f, 30.0f }, {}, 2));
    juce::MouseWheelDetails wheel{ 0.0f, 0.5f, false, false, false };
    knob.mouseWheelMove (mouseAt (knob, { 30.0f, 30.0f }), wheel);

    EXPECT_EQ (placeholderEvents, 2);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    // The text comes from the preview, although the value passed in is 0.5.
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "0.25");

    // Without a preview the real value's text shows.
    knob.previewValue.reset();
    EXPECT_EQ (knob.getTextFromValue (0.5), "0.50");

    // A plain knob behaves as a slider again.
    knob.placeholder = false;
    // The double click brings the value to 0 first, so the wheel step after it shows as a rise
    // from the bottom of the range.
    knob.mouseDoubleClick (mouseAt (knob, { 30.0f, 30.0f }, {}, 2));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
    knob.mouseWheelMove (mouseAt (knob, { 30.0f, 30.0f }), wheel);
    EXPECT_GT (knob.getValue(), 0.0);
    EXPECT_EQ (placeholderEvents, 2);
}

TEST (Knob, PlaceholderFadesOutOnEnter)
{
    torvane::Knob knob;
    knob.setBounds (0, 0, 60, 60);

    knob.mouseEnter (mouseAt (knob, { 30.0f, 30.0f }));
    EXPECT_TRUE (knob.fade.targetOn);

    knob.placeholder = true;
    // The knob is already lit here, so entering as a placeholder has to turn the target off, not
    // merely leave it alone.
    knob.mouseEnter (mouseAt (knob, { 30.0f, 30.0f }));
    EXPECT_FALSE (knob.fade.targetOn);

    // Forced on again so that the release has something to clear.
    knob.fade.targetOn = true;
    knob.mouseUp (mouseAt (knob, { 30.0f, 30.0f }));
    EXPECT_FALSE (knob.fade.targetOn);
}

/** A top-level holder for widgets put on the desktop. */
struct Stage : juce::Component
{
    Stage() { setSize (300, 120); }
};

TEST (Widgets, ActOnlyOnAMouseUpInside)
{
    if (! torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display: hit tests follow the window";

    Stage stage;
    torvane::InfoButton info;
    torvane::WebLink plainAddress ("torvanebrenmor.com"), fullAddress ("https://torvanebrenmor.com/veltra/");
    info.setBounds (10, 10, 17, 17);
    plainAddress.setBounds (40, 10, 200, 20);
    fullAddress.setBounds (40, 40, 200, 20);

    for (auto* c : std::initializer_list<juce::Component*>{ &info, &plainAddress, &fullAddress })
        stage.addAndMakeVisible (c);

    int infoClicks = 0;
    juce::StringArray opened;
    info.onClick = [&infoClicks] { ++infoClicks; };
    // Both links record into one list, so the final comparison checks the order of opening as well
    // as the addresses.
    plainAddress.onOpen = fullAddress.onOpen = [&opened] (const juce::String& url) { opened.add (url); };

    torvane::test::DesktopHarness desktop (stage);

    // Pressed inside, released outside: nothing.
    desktop.press ({ 18.0f, 18.0f });
    // The info button ends at y = 27, so 60 is well outside it but still on the stage.
    desktop.drag ({ 18.0f, 60.0f });
    desktop.release ({ 18.0f, 60.0f });
    EXPECT_EQ (infoClicks, 0);
    EXPECT_FALSE (info.fade.targetOn);

    desktop.press ({ 18.0f, 18.0f });
    EXPECT_TRUE (info.fade.targetOn);
    desktop.release ({ 18.0f, 18.0f });
    EXPECT_EQ (infoClicks, 1);

    desktop.press ({ 100.0f, 20.0f });
    // The link spans 40 to 240 across; 260 is beyond it and still within the 300 wide stage.
    desktop.drag ({ 260.0f, 20.0f });
    desktop.release ({ 260.0f, 20.0f });
    EXPECT_TRUE (opened.isEmpty());

    // An address without "://" shows nothing but still opens.
    desktop.press ({ 100.0f, 20.0f });
    desktop.release ({ 100.0f, 20.0f });
    desktop.press ({ 100.0f, 50.0f });
    desktop.release ({ 100.0f, 50.0f });
    // The full address is passed on with its scheme and trailing slash, unlike the shortened text
    // a link displays.
    EXPECT_EQ (opened, juce::StringArray ({ "torvanebrenmor.com", "https://torvanebrenmor.com/veltra/" }));
    EXPECT_EQ (fullAddress.getTitle(), "https://torvanebrenmor.com/veltra/");
}

TEST (Knob, ADragThatLeavesKeepsItLitUntilRelease)
{
    if (! torvane::test::haveDisplay())
        GTEST_SKIP() << "needs a display for real mouse input";

    Stage stage;
    torvane::Knob knob;
    knob.setRange (0.0, 1.0);
    knob.setBounds (10, 10, 60, 60);
    stage.addAndMakeVisible (knob);
    torvane::test::DesktopHarness desktop (stage);

    desktop.move ({ 40.0f, 40.0f });
    EXPECT_TRUE (knob.fade.targetOn);

    desktop.press ({ 40.0f, 40.0f });
    desktop.drag ({ 40.0f, 30.0f });
    // The knob spans 10 to 70 each way, so x = 150 is outside it. The held button must keep it lit
    // until the release.
    desktop.drag ({ 150.0f, 20.0f });
    EXPECT_TRUE (knob.fade.targetOn) << "lit while the drag is outside";

    desktop.release ({ 150.0f, 20.0f });
    EXPECT_FALSE (knob.fade.targetOn) << "fades once released outside";

    // Released inside, it stays lit.
    desktop.move ({ 40.0f, 40.0f });
    desktop.press ({ 40.0f, 40.0f });
    desktop.drag ({ 40.0f, 35.0f });
    desktop.release ({ 40.0f, 35.0f });
    EXPECT_TRUE (knob.fade.targetOn);
}

TEST (Widgets, SnapshotAtRestAndLit)
{
    torvane::LookAndFeel lf;
    // An accent at 30 degrees is orange, with red far above blue, so it cannot be mistaken for the
    // greys of the palette.
    lf.hueSource = [] { return 30.0f / 360.0f; };

    struct Gallery : juce::Component
    {
        // An opaque fill gives the translucent placeholder arc and the smoothed ring edges a known
        // colour to blend with.
        void paint (juce::Graphics& g) override { g.fillAll (Palette::background()); }
    } gallery;

    gallery.setSize (480, 200);
    gallery.setLookAndFeel (&lf);

    torvane::InfoButton restingInfo, litInfo;
    torvane::TextLink restingLink ("Licenses"), litLink ("Back");
    torvane::WebLink webLink ("https://torvanebrenmor.com/veltra/");
    torvane::Knob restingKnob, litKnob, placeholderKnob, disabledKnob;
    juce::ToggleButton toggle ("SNAP");
    juce::TextButton button ("FILL");
    juce::ComboBox combo;

    auto place = [&gallery] (juce::Component& c, int x, int y, int w, int h)
    {
        c.setBounds (x, y, w, h);
        gallery.addAndMakeVisible (c);
    };

    place (restingInfo, 20, 20, 17, 17);
    place (litInfo, 50, 20, 17, 17);
    place (restingLink, 90, 18, 80, 20);
    place (litLink, 170, 18, 60, 20);
    place (webLink, 240, 18, 220, 20);

    for (auto* knob : { &restingKnob, &litKnob, &placeholderKnob, &disabledKnob })
    {
        knob->setRange (0.0, 1.0);
        knob->setValue (0.7);
        // Angles run clockwise from the top: 1.25 pi to 2.75 pi, a sweep of 1.5 pi. A value of 0.7
        // ends at 3.93 + 0.7 x 4.71 = 7.23, and the preview of 0.3 ends at 5.34.
        knob->setRotaryParameters (3.9269907f, 8.6393795f, true);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 24);
        knob->setNumDecimalPlacesToDisplay (2);
    }

    place (restingKnob, 20, 60, 82, 110);
    place (litKnob, 120, 60, 82, 110);
    place (placeholderKnob, 220, 60, 82, 110);
    place (disabledKnob, 320, 60, 82, 110);
    place (toggle, 410, 60, 70, 20);
    place (button, 410, 90, 60, 24);
    place (combo, 410, 124, 64, 26);
    combo.addItem ("1/4", 1);
    combo.setSelectedId (1);

    // Amounts are set directly, so the lit widgets are drawn fully lit without running any timer.
    for (auto* fade : { &litInfo.fade, &litLink.fade, &litKnob.fade })
        fade->amount = 1.0f;

    placeholderKnob.placeholder = true;
    placeholderKnob.previewValue = 0.3;
    // Assigning the preview does not itself refresh the text box, so the text has to be asked for
    // again.
    placeholderKnob.updateText();
    disabledKnob.setEnabled (false);
    toggle.setToggleState (true, juce::dontSendNotification);

    const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);
    torvane::test::saveArtefact (image, "widgets");

    const auto orange = torvane::accentColour (30.0f / 360.0f);

    // Knob of 82 x 110 with a 24-high text box below: area (4, 4, 74, 78),
    // r = 37, track radius 32.56. Its leftmost point at the start angle (7 o'clock
    // half-way up the left side) lies on the track, not the value arc.
    auto trackPixel = [&] (const torvane::Knob& knob, float angle)
    {
        // The middle of the area (4, 4, 74, 78) is 4 + 37 = 41 across and 4 + 39 = 43 down from
        // the knob's corner.
        const auto cx = (float) knob.getX() + 41.0f;
        const auto cy = (float) knob.getY() + 43.0f;
        const auto radius = 0.88f * 37.0f;
        return image
            .getPixelAt ((int) std::floor (cx + radius * std::sin (angle)),
                         (int) std::floor (cy - radius * std::cos (angle)))
            .getARGB();
    };

    // 4.2 is before both arc ends, 5.34 and 7.23, so it also serves for the placeholder; 8.4 is
    // past both but within the track's end at 8.64.
    const auto early = 4.2f; // inside the value arc (0.7 of the way)
    const auto late = 8.4f;  // beyond it, on the bare track

    EXPECT_EQ (trackPixel (restingKnob, early), Palette::text().getARGB());
    EXPECT_EQ (trackPixel (restingKnob, late), Palette::surface().getARGB());
    EXPECT_EQ (trackPixel (litKnob, early), orange.getARGB());
    EXPECT_EQ (trackPixel (disabledKnob, early), Palette::muted().getARGB());
    // The placeholder draws its preview (0.3) in muted at alpha 153 over the track.
    EXPECT_EQ (trackPixel (placeholderKnob, early),
               Palette::surface().overlaidWith (Palette::muted().withAlpha ((juce::uint8) 153)).getARGB());
    // 7.0 would lie on the arc of the real value, which ends at 7.23, but is past the preview's
    // end at 5.34. Bare track here shows that the preview is drawn and not the value.
    EXPECT_EQ (trackPixel (placeholderKnob, 7.0f), Palette::surface().getARGB());

    // Info buttons: the top of the ring (partly covered) is grey at rest, orange lit.
    const auto resting = image.getPixelAt (28, 21);
    const auto lit = image.getPixelAt (58, 21);
    EXPECT_LT (std::abs (resting.getRed() - resting.getBlue()), 12);
    EXPECT_GT (lit.getRed() - lit.getBlue(), 60);

    gallery.setLookAndFeel (nullptr);
}
} // namespace
