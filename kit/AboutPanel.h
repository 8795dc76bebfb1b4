#pragma once

#include "kit/Links.h"
#include "kit/Logo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace torvane
{

/** The licence notices overlay: a "LICENSES" header, the text in a scrolling,
    read-only box, and a "Back" link. Closes on Escape; swallows Command shortcuts
    while it has the focus so they do not reach the editor beneath. */
class LicensesView : public juce::Component
{
public:
    /** A hidden view of the given licence text. The text box is filled when the
        view is first shown (AboutPanel::showLicenses). */
    explicit LicensesView (const juce::String& licenceText);
    ~LicensesView() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** Called after the view has hidden itself. */
    std::function<void()> onClose;

    /** The licence text. */
    juce::String text;

    /** The read-only text box (component ID "licensesText"). */
    juce::TextEditor editor;

    /** The "Back" link (component ID "licensesBack"). */
    TextLink backLink{ "Back" };

private:
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LicensesView)
};

//==============================================================================
/** The about overlay: covers its owner and shows, in one centred column, the logo,
    the product name, its version, a link to the product page, the libraries the
    product is built on, and a "Licenses" link that opens a LicensesView.

    Everything shown comes from the Info given to the constructor. The panel starts
    hidden; opening it is the owner's (make it visible, bring it to the front, give
    it the focus). It closes on a click on its background or on Escape.
*/
class AboutPanel : public juce::Component
{
public:
    /** What the panel shows. */
    struct Info
    {
        /** The title line. */
        juce::String productName;

        /** Shown after "Version ". */
        juce::String version;

        /** One line per library. */
        juce::StringArray dependencies;

        /** The line above the dependencies; empty for none. */
        juce::String dependenciesHeading;

        /** The product page's address; empty hides the web link. */
        juce::String url;

        /** The full licence text; empty hides the "Licenses" link and creates no
            licences view. */
        juce::String licenses;
    };

    /** A hidden panel showing the given values. */
    explicit AboutPanel (Info info);
    ~AboutPanel() override;

    /** The height of the centred column for the current Info, in surface units. */
    int columnHeight() const;

    /** What the "Licenses" link does: shows the licences view at the top of its
        text and gives the text box the focus. Does nothing without licences. */
    void showLicenses();

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The values given to the constructor. */
    const Info info;

    /** The logo at the top of the column. */
    Logo logo;

    /** The link to the product page (component ID "webLink"). */
    WebLink webLink;

    /** Opens the licences view (component ID "licensesLink"). */
    TextLink licensesLink{ "Licenses" };

    /** The licences overlay (component ID "licensesView"); null without licences. */
    std::unique_ptr<LicensesView> licensesView;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};

} // namespace torvane
