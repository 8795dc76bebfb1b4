#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace torvane::test
{

/** A software renderer that also keeps a list of what was filled and where, so
    tests can check the geometry and colours a paint routine produces. */
class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Fill
    {
        enum Kind
        {
            rectangle,
            path,
            glyph
        };

        Kind kind;
        juce::Rectangle<float> bounds; // device coordinates; for a glyph, its origin only
        juce::Colour colour;
        juce::Path shape; // for paths, transformed to device coordinates
        int glyphNumber = 0;
    };

    explicit RecordingRenderer (const juce::Image& target);

    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

    std::vector<Fill> fills;

    /** The path fills only, in order. */
    std::vector<Fill> paths() const;

    /** The glyphs drawn in the given colour, in order. */
    std::vector<Fill> glyphsIn (juce::Colour colour) const;

private:
    juce::Colour currentColour() const;
    void record (Fill::Kind, juce::Rectangle<float>, juce::Path = {}, int glyph = 0);
};

/** An ARGB image with a recording renderer and a Graphics on it. */
struct Canvas
{
    Canvas (int width, int height, juce::Colour background = juce::Colours::transparentBlack);

    juce::Image image;
    RecordingRenderer renderer;
    juce::Graphics g;
};

/** Writes the image as a PNG into the test output folder (VELTRA_TEST_OUTPUT, else
    a folder in the temporary directory) and returns the file. */
juce::File saveArtefact (const juce::Image& image, const juce::String& name);

/** A synthetic mouse event at a position in the component's own coordinates. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {},
                          int clicks = 1);

/** Ticks a timer's callback by hand, as the message loop would. */
void tick (juce::Timer& timer, int times = 1);

/** True when an X display is available, so components can be put on the desktop. */
bool haveDisplay();

/** A top-level window holding a component, with real mouse and key input
    injected through its peer (the framework's own event routing, focus and
    mouse-source state). Needs a display. Test programs running side by side on
    one display share its pointer, so harnesses take turns across processes. */
class DesktopHarness
{
public:
    explicit DesktopHarness (juce::Component& content);
    ~DesktopHarness();

    void move (juce::Point<float> position, juce::ModifierKeys buttons = {});
    void press (juce::Point<float> position);
    void drag (juce::Point<float> position);
    void release (juce::Point<float> position);
    bool key (const juce::KeyPress& key);

    juce::ComponentPeer* peer() const;

private:
    juce::InterProcessLock::ScopedLockType turn;
    juce::Component& content;
    juce::int64 time = 0;
};

} // namespace torvane::test
