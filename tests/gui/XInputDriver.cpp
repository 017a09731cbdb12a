// The keyboard-focus tests' own X connection (no JUCE here: see the header).

#include "tests/gui/XInputDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quirntest
{
namespace
{
Display* dpy (void* d) { return static_cast<Display*> (d); }
} // namespace

XInputDriver::XInputDriver()
{
    // A null name makes Xlib read DISPLAY.
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Without XTest no click or key could be sent, so the connection is closed here and `display`
    // stays null, which turns the other methods into no-ops that return 0 or false.
    if (XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor) == 0)
    {
        XCloseDisplay (d);
        return;
    }
    display = d;
}

XInputDriver::~XInputDriver()
{
    if (display != nullptr)
        XCloseDisplay (dpy (display));
}

unsigned long XInputDriver::createWindow (int x, int y, int width, int height)
{
    if (display == nullptr)
        return 0;
    auto* d = dpy (display);
    const auto window = XCreateSimpleWindow (d, DefaultRootWindow (d), x, y, (unsigned) width, (unsigned) height, 0,
                                             BlackPixel (d, DefaultScreen (d)), WhitePixel (d, DefaultScreen (d)));
    XMapWindow (d, window);
    // Xlib buffers requests; the sync sends them and waits until the server has handled them, so
    // another connection finds the window already there.
    XSync (d, False);
    return window;
}

void XInputDriver::focus (unsigned long window)
{
    if (display == nullptr)
        return;
    // The server refuses this with BadMatch unless the window is viewable by now. Should it later
    // become unviewable, focus reverts to its nearest viewable ancestor.
    XSetInputFocus (dpy (display), (Window) window, RevertToParent, CurrentTime);
    XSync (dpy (display), False);
}

bool XInputDriver::focusIsIn (unsigned long window)
{
    if (display == nullptr)
        return false;
    auto* d = dpy (display);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus (d, &focused, &revert);

    // Up from the focused window: inside `window` when `window` is among its ancestors.
    for (Window w = focused; w != 0 && w != PointerRoot;)
    {
        if (w == (Window) window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree (d, w, &root, &parent, &children, &count) == 0)
            return false;
        // Only the parent is wanted, but Xlib allocates the child list and the caller must free
        // it.
        if (children != nullptr)
            XFree (children);
        if (w == root)
            return false;
        w = parent;
    }
    return false;
}

bool XInputDriver::click (unsigned long window, int x, int y)
{
    if (display == nullptr)
        return false;
    auto* d = dpy (display);
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest motion takes screen coordinates: (10, 20) in a borderless window at (100, 50) of the
    // root becomes (110, 70).
    if (XTranslateCoordinates (d, (Window) window, DefaultRootWindow (d), x, y, &rootX, &rootY, &child) == 0)
        return false;

    // The motion comes first because the press goes to whatever lies under the pointer; true means
    // the events were sent, not that `window` received them.
    XTestFakeMotionEvent (d, DefaultScreen (d), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
    return true;
}

bool XInputDriver::key (const char* keysymName)
{
    if (display == nullptr)
        return false;
    auto* d = dpy (display);
    const KeySym sym = XStringToKeysym (keysymName);
    // An unknown name, or a keysym on no key of the current layout, ends as code 0. No modifier is
    // pressed, so "A" acts as "a".
    const KeyCode code = sym != NoSymbol ? XKeysymToKeycode (d, sym) : 0;
    if (code == 0)
        return false;

    // The key goes wherever the server's focus is, so set the focus beforehand.
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    XSync (d, False);
    return true;
}

void XInputDriver::setUserTime (unsigned long window, long time)
{
    if (display == nullptr)
        return;
    auto* d = dpy (display);
    const Atom userTime = XInternAtom (d, "_NET_WM_USER_TIME", False);
    // Zero is stored as a value, not deleted. Xlib reads format 32 data as an array of long, even
    // where long has 64 bits, hence the address of `time` itself.
    if (time < 0)
        XDeleteProperty (d, (Window) window, userTime);
    else
        XChangeProperty (d, (Window) window, userTime, XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&time), 1);
    XSync (d, False);
}
} // namespace quirntest
