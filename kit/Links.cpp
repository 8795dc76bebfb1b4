/*
 * Implements two clickable texts that share one pattern: enter and exit set a fade target, and the
 * fade's callback repaints. They differ on click. TextLink clears its hover and then calls its
 * owner, while WebLink leaves the fade running and hands its address to a callback or the browser.
 */
#include "kit/Links.h"

#include "kit/Fonts.h"
#include "kit/Palette.h"

namespace torvane
{
TextLink::TextLink (const juce::String& linkText) : text (linkText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
    setTitle (text);
}

TextLink::~TextLink() = default;

void TextLink::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (true);
}

void TextLink::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void TextLink::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The right and bottom edges are outside: at width 40, x = 39.9 counts and x = 40 does not.
    const auto inside = p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight();

    if (! inside || ! onClick)
        return;

    // Written directly because setTarget (false) would start a gradual fade-out. With the timer
    // stopped no further step comes, so onChange is called by hand to repaint.
    fade.targetOn = false;
    fade.amount = 0.0f;
    fade.stopTimer();

    if (fade.onChange)
        fade.onChange();

    onClick();
}

void TextLink::paint (juce::Graphics& g)
{
    g.setColour (Palette::text().interpolatedWith (accentFor (*this), fade.amount));
    g.setFont (Fonts::regular (13.0f));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, false);
}

//==============================================================================
WebLink::WebLink (const juce::String& address) : url (address)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    fade.onChange = [this] { repaint(); };
    setTitle (url);
}

WebLink::~WebLink() = default;

juce::String WebLink::displayTextFor (const juce::String& address)
{
    return address.fromFirstOccurrenceOf ("://", false, false).trimCharactersAtEnd ("/");
}

// Percent signs already in the address are kept, so existing escapes survive. No replacement text
// contains a character that a later replacement looks for, so nothing is escaped twice.
juce::String WebLink::addressForBrowser (const juce::String& address)
{
#if JUCE_LINUX || JUCE_BSD
    // The framework passes the address to /bin/sh inside double quotes, where these
    // characters would still be interpreted; percent-escaped they mean the same to a browser.
    return address.replace ("\\", "%5C").replace ("\"", "%22").replace ("$", "%24").replace ("`", "%60");
#else
    return address;
#endif
}

void WebLink::mouseEnter (const juce::MouseEvent&)
{
    fade.setTarget (true);
}

void WebLink::mouseExit (const juce::MouseEvent&)
{
    fade.setTarget (false);
}

void WebLink::mouseUp (const juce::MouseEvent& e)
{
    if (! contains (e.getPosition()))
        return;

    // The callback gets the raw address; escaping applies only to the browser route.
    if (onOpen)
        onOpen (url);
    else
        juce::URL (addressForBrowser (url)).launchInDefaultBrowser();
}

void WebLink::paint (juce::Graphics& g)
{
    g.setColour (Palette::text().interpolatedWith (accentFor (*this), fade.amount));
    g.setFont (Fonts::regular (13.0f));
    g.drawText (displayTextFor (url), getLocalBounds().toFloat(), juce::Justification::centred, false);
}

} // namespace torvane
