/*
 * Embeds a CLAP plug-in's editor in an X11 window made by the host and takes it down again. `open`
 * runs the steps in a fixed order and leaves at the first refusal through `fail`, which keeps the
 * message and calls `close`. `close` tests what exists before releasing it, so it serves a
 * half-finished `open`, a repeated call and the destructor alike. The X side goes through the
 * shared `X11Session`, the plug-in side through the `ClapHost`.
 */
#include "tools/host/EmbeddedEditor.h"

#include <cmath>
#include <cstring>

namespace quirnhost
{
using namespace clapabi;

EmbeddedEditor::EmbeddedEditor (ClapHost& h, X11Session& session) : host (h), x (session) {}

EmbeddedEditor::~EmbeddedEditor() { close(); }

bool EmbeddedEditor::fail (std::string message)
{
    error = std::move (message);
    close();
    return false;
}

bool EmbeddedEditor::open (const Options& options)
{
    close();
    gui = host.gui();
    const auto* p = host.plugin();

    if (p == nullptr || gui == nullptr)
        return fail ("the plug-in offers no editor (clap.gui)");
    if (! x.isOpen())
        return fail ("no X display (set DISPLAY, or run under xvfb-run)");
    // The last argument asks for an embedded editor rather than a floating one, here and in
    // `create`.
    if (! gui->isApiSupported (p, kWindowApiX11, false))
        return fail ("the plug-in's editor cannot be embedded in an X11 window");
    if (! gui->create (p, kWindowApiX11, false))
        return fail ("the plug-in could not create its editor");

    // Set straight after `create`, so that a failure in a later step makes `close` destroy the
    // editor.
    created = true;

    if (! gui->setScale (p, options.scale))
        return fail ("the plug-in refused the scale " + std::to_string (options.scale));

    // Read before a size is set: `inOwnProportions` compares against this one. Zeros make it
    // answer false.
    if (! gui->getSize (p, &ownWidth, &ownHeight))
        ownWidth = ownHeight = 0;

    uint32_t width = options.width, height = options.height;

    // A request with just one side given counts as no request.
    if (width > 0 && height > 0)
    {
        if (! gui->canResize (p) || ! gui->adjustSize (p, &width, &height) || ! gui->setSize (p, width, height))
            return fail ("the plug-in's editor cannot take the size " + std::to_string (options.width) + "x"
                         + std::to_string (options.height));
    }

    // The editor has the last word on its size, whatever `adjustSize` and `setSize` were given.
    if (! gui->getSize (p, &width, &height) || width == 0 || height == 0)
        return fail ("the plug-in reported no editor size");

    parent = x.createParentWindow (width, height);
    if (parent == 0)
        return fail ("cannot make the host window");

    // In place before `setParent` and `show`, since the plug-in may ask for a new size during
    // either.
    host.setGuiResizeHandler ([this] (uint32_t w, uint32_t h) {
        x.resizeWindow (parent, w, h);
        return true;
    });

    Window window {};
    window.api = kWindowApiX11;
    window.x11 = parent;

    if (! gui->setParent (p, &window))
        return fail ("the plug-in could not put its editor into the host window");
    if (! gui->show (p))
        return fail ("the plug-in could not show its editor");

    return true;
}

void EmbeddedEditor::close()
{
    // The plug-in lets go of its window first: X destroys child windows along with their parent.
    if (created && gui != nullptr && host.plugin() != nullptr)
    {
        gui->hide (host.plugin());
        gui->destroy (host.plugin());
    }

    created = false;
    // The handler captures `this`, so it must not outlive the editor object.
    host.setGuiResizeHandler (nullptr);

    if (parent != 0)
        x.destroyWindow (parent);

    parent = 0;
}

unsigned long EmbeddedEditor::pluginWindow() const
{
    const auto kids = x.children (parent);
    return kids.empty() ? 0 : kids.back();
}

bool EmbeddedEditor::size (uint32_t& width, uint32_t& height) const
{
    return created && gui->getSize (host.plugin(), &width, &height);
}

bool EmbeddedEditor::inOwnProportions() const
{
    uint32_t w = 0, h = 0;
    if (! size (w, h) || ownWidth == 0 || ownHeight == 0)
        return false;

    const double aspect = (double) ownWidth / (double) ownHeight;
    // One side is enough, as rounding weighs more on the longer one: with an own size of 1000x100,
    // 1020x100 passes on height (100 against 102) though its width is 20 off.
    return std::abs ((double) h - std::round (w / aspect)) <= 2.0 || std::abs ((double) w - std::round (h * aspect)) <= 2.0;
}

} // namespace quirnhost
