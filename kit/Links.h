#pragma once

#include "kit/HoverFade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvane
{

/** Clickable text, centred, in Palette::text() lit toward the accent on hover.

    A click resets the hover at once before onClick runs: the link is usually
    hidden by its own click, and must not come back lit.
*/
class TextLink : public juce::Component
{
public:
    /** A link showing the given text, which is also its accessibility title. */
    explicit TextLink (const juce::String& text);
    ~TextLink() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on a click that ends inside the link. */
    std::function<void()> onClick;

    /** The text shown. */
    juce::String text;

    /** The hover fade. */
    HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextLink)
};

//==============================================================================
/** Shows a web address without its scheme and trailing slashes, and opens the
    full address on click: through onOpen when set, else in the default browser. */
class WebLink : public juce::Component
{
public:
    /** A link to the given address, which is also its accessibility title. */
    explicit WebLink (const juce::String& address);
    ~WebLink() override;

    /** The text a link shows for an address: what follows its first "://", with
        every trailing "/" removed; empty when there is no "://". */
    static juce::String displayTextFor (const juce::String& address);

    /** The address as handed to the default browser. On Linux the characters that
        the framework's launcher would let its shell interpret (\ " $ `) are
        percent-escaped; elsewhere the address is unchanged. */
    static juce::String addressForBrowser (const juce::String& address);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called with the full address on a click inside the link, instead of
        opening the browser. */
    std::function<void (const juce::String&)> onOpen;

    /** The full address. */
    juce::String url;

    /** The hover fade. */
    HoverFade fade{ 0.2 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebLink)
};

} // namespace torvane
