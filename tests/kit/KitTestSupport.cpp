/*
 * Lets tests see what a component draws and feed it mouse, key and timer input. RecordingRenderer
 * notes the rectangles, paths and glyphs it is given and then hands them on to the software
 * renderer, so a Canvas yields both a list of fills and a real image. DesktopHarness keeps a
 * component in a window for its own lifetime and injects events through the window's peer. A named
 * lock makes processes that use such a window take turns.
 */
#include "KitTestSupport.h"
#include "tests/support/Artefacts.h"

#include <dlfcn.h>

namespace torvane::test
{

RecordingRenderer::RecordingRenderer (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

juce::Colour RecordingRenderer::currentColour() const
{
    return stack->fillType.colour;
}

// Fills are kept in drawing order, with the colour set at the time of the call. Clipping is not
// considered, so a fill that ends up outside the clip region is recorded too.
void RecordingRenderer::record (Fill::Kind kind, juce::Rectangle<float> bounds, juce::Path shape, int glyph)
{
    fills.push_back ({ kind, bounds, currentColour(), std::move (shape), glyph });
}

void RecordingRenderer::fillRect (const juce::Rectangle<int>& r, bool replace)
{
    // Stored in the coordinates of the target image, after the current transform. If that rotates,
    // the result is the enclosing rectangle.
    record (Fill::rectangle, r.toFloat().transformedBy (stack->transform.getTransform()));
    LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
}

void RecordingRenderer::fillRect (const juce::Rectangle<float>& r)
{
    record (Fill::rectangle, r.transformedBy (stack->transform.getTransform()));
    LowLevelGraphicsSoftwareRenderer::fillRect (r);
}

void RecordingRenderer::fillRectList (const juce::RectangleList<float>& list)
{
    for (auto& r : list)
        record (Fill::rectangle, r.transformedBy (stack->transform.getTransform()));

    LowLevelGraphicsSoftwareRenderer::fillRectList (list);
}

void RecordingRenderer::fillPath (const juce::Path& p, const juce::AffineTransform& t)
{
    auto shape = p;
    shape.applyTransform (stack->transform.getTransformWith (t));
    // The path is copied, not moved: arguments are evaluated in no fixed order, so a move could
    // empty it before getBounds reads it.
    record (Fill::path, shape.getBounds(), shape);
    LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
}

void RecordingRenderer::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    // The glyph's own origin, which lies on the baseline, taken to image coordinates. The recorded
    // bounds have no size, so their y is the baseline that tests compare.
    const auto origin = juce::Point<float>().transformedBy (stack->transform.getTransformWith (t));
    record (Fill::glyph, { origin.x, origin.y, 0.0f, 0.0f }, {}, glyphNumber);
    LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
}

std::vector<RecordingRenderer::Fill> RecordingRenderer::paths() const
{
    std::vector<Fill> result;

    for (auto& f : fills)
        if (f.kind == Fill::path)
            result.push_back (f);

    return result;
}

std::vector<RecordingRenderer::Fill> RecordingRenderer::glyphsIn (juce::Colour colour) const
{
    std::vector<Fill> result;

    for (auto& f : fills)
        if (f.kind == Fill::glyph && f.colour == colour)
            result.push_back (f);

    return result;
}

Canvas::Canvas (int width, int height, juce::Colour background) :
    image (juce::Image::ARGB, width, height, true), renderer (image), g (renderer)
{
    if (! background.isTransparent())
    {
        g.fillAll (background);
        // The background is dropped from the record, leaving only what the test itself draws.
        renderer.fills.clear();
    }
}

juce::File saveArtefact (const juce::Image& image, const juce::String& name)
{
    return veltra::test::writeArtefact (image, "kit", name);
}

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                          int clicks)
{
    // One time and one position serve for both the event and its mouse-down, so it looks like a
    // click without any drag.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}

void tick (juce::Timer& timer, int times)
{
    for (int i = 0; i < times; ++i)
        timer.timerCallback();
}

bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

namespace
{
// Without a window manager, the server answers some of the framework's property
// queries with errors; Xlib's default handler would end the process on them.
int ignoreXError (void*, void*)
{
    return 0;
}

void installNonFatalXErrorHandler()
{
    // The static makes this happen once per process. The handler applies to the whole process, so
    // the library is not closed again; if it cannot be loaded, nothing is changed.
    static const bool installed = []
    {
        if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        {
            using Handler = int (*) (void*, void*);
            using Setter = Handler (*) (Handler);

            if (auto setter = reinterpret_cast<Setter> (dlsym (lib, "XSetErrorHandler")))
                setter (ignoreXError);
        }

        return true;
    }();

    juce::ignoreUnused (installed);
}

juce::InterProcessLock& displayLock()
{
    // There is one pointer and one keyboard focus per display, so tests in parallel processes
    // would disturb each other.
    static juce::InterProcessLock lock ("veltra-test-display");
    return lock;
}
} // namespace

DesktopHarness::DesktopHarness (juce::Component& c) : turn (displayLock()), content (c)
{
    // Must come before the window is created, since the property queries that can fail start
    // there.
    installNonFatalXErrorHandler();
    content.setTopLeftPosition (0, 0);
    content.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    content.setVisible (true);
    // Handles messages for 50 ms, so the window is set up before the first event.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    time = juce::Time::currentTimeMillis();
}

DesktopHarness::~DesktopHarness()
{
    // The mouse state belongs to the desktop and outlives this window, so the button is let go and
    // the pointer moved outside for the next test.
    release ({ -10.0f, -10.0f });
    move ({ -10.0f, -10.0f });
    content.removeFromDesktop();
}

juce::ComponentPeer* DesktopHarness::peer() const
{
    return content.getPeer();
}

void DesktopHarness::move (juce::Point<float> position, juce::ModifierKeys buttons)
{
    // The framework asks the server where the pointer really is (isMouseOver and
    // friends), so the server's pointer follows the injected events.
    juce::Desktop::setMousePosition (content.localPointToGlobal (position).roundToInt());

    if (auto* p = peer())
        p->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             time += 20);
}

void DesktopHarness::press (juce::Point<float> position)
{
    // Arrives without a button first, so the component sees the pointer enter before the press.
    move (position);
    move (position, juce::ModifierKeys::leftButtonModifier);
}

void DesktopHarness::drag (juce::Point<float> position)
{
    // The same event as the second half of press(), so it is a drag only if the button is already
    // down.
    move (position, juce::ModifierKeys::leftButtonModifier);
}

void DesktopHarness::release (juce::Point<float> position)
{
    move (position);
}

bool DesktopHarness::key (const juce::KeyPress& k)
{
    // Goes straight to the peer, which offers the key to the focused component and then to its
    // parents. The result tells whether one of them used it; without a window it is false.
    if (auto* p = peer())
        return p->handleKeyPress (k);

    return false;
}

} // namespace torvane::test
