// The size of the editor's native window and of the host window that holds it, read through the
// framework's own X connection. This file alone sees the Xlib headers (they define names such as
// KeyPress and None that clash with the framework's), so it includes nothing of the editor.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

bool queryHostWindowGeometry (juce::ComponentPeer* peer, int& width, int& height, int& parentWidth,
                              int& parentHeight);

namespace
{
/** Swallows the errors of our own queries: a window that vanished makes the query itself fail
    (the request returns a zero status), and must not reach the host's handler, whose default
    ends the process. */
int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}

/** Installs ignoreXError for the lifetime of the object, after flushing what others queued, so
    only the errors of the requests made inside the scope are swallowed. */
class ScopedErrorTrap
{
public:
    ScopedErrorTrap (juce::X11Symbols& x, ::Display* d) : symbols (x), display (d)
    {
        symbols.xSync (display, False);
        previous = symbols.xSetErrorHandler (ignoreXError);
    }

    ~ScopedErrorTrap()
    {
        symbols.xSync (display, False);
        symbols.xSetErrorHandler (previous);
    }

private:
    juce::X11Symbols& symbols;
    ::Display* display;
    XErrorHandler previous = nullptr;
};
} // namespace

bool queryHostWindowGeometry (juce::ComponentPeer* peer, int& width, int& height, int& parentWidth,
                              int& parentHeight)
{
    if (peer == nullptr)
        return false;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* symbols = juce::X11Symbols::getInstance();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || symbols == nullptr)
        return false;

    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    if (window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ScopedErrorTrap trap (*symbols, display);

    ::Window root = 0, parent = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;

    if (symbols->xGetGeometry (display, (::Drawable) window, &root, &x, &y, &w, &h, &border, &depth) == 0)
        return false;
    width = (int) w;
    height = (int) h;

    ::Window* children = nullptr;
    unsigned int count = 0;
    if (symbols->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        symbols->xFree (children);

    // Not embedded: the window sits on the root window.
    if (parent == 0 || parent == root)
        return false;

    if (symbols->xGetGeometry (display, (::Drawable) parent, &root, &x, &y, &w, &h, &border, &depth) == 0)
        return false;
    parentWidth = (int) w;
    parentHeight = (int) h;
    return true;
}
