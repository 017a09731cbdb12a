// Raw Xlib, in a file of its own: its headers define None, Bool, Status and KeyPress as macros.
#include "tools/host/X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quirnhost
{
namespace
{
// Atomic because Xlib calls the handler on whichever thread is reading a connection, and the
// plug-in may have threads of its own.
std::atomic<int> errorsSeen { 0 };

// Returning is what keeps the process alive; Xlib ignores the value.
int countError (Display*, XErrorEvent*)
{
    ++errorsSeen;
    return 0;
}

// Every window-manager atom JUCE 7 looks up "only if it exists".
const char* const kWindowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_STATE", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
    "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS",
    "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
    "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
};

// The header holds the connection as `void*` to stay free of Xlib; this turns it back.
Display* dpy (void* d) { return static_cast<Display*> (d); }

/** Catches the errors of a few requests that may name a window that is gone, so they do not
    count as the plug-in's. */
class ErrorTrap
{
public:
    explicit ErrorTrap (Display* d) : display (d)
    {
        // X errors arrive late. Syncing first hands those of earlier requests to the previous
        // handler, so they are still counted and not put down to this trap.
        XSync (display, False);
        trapped = 0;
        previous = XSetErrorHandler (&trap);
    }

    /** True when no request since the trap was set failed. */
    bool clean()
    {
        // A round trip to the server, after which any error of the trapped requests has come in.
        XSync (display, False);
        return trapped == 0;
    }

    ~ErrorTrap()
    {
        // Errors still on their way must reach the trap before the old handler returns.
        XSync (display, False);
        XSetErrorHandler (previous);
    }

private:
    static int trap (Display*, XErrorEvent*) { ++trapped; return 0; }
    // Static because an Xlib handler gets no context pointer. Traps therefore share it, and a
    // nested one sets it back to 0: use `clean` on an outer trap just for requests made after the
    // inner one has ended.
    static inline int trapped = 0;

    Display* display;
    XErrorHandler previous = nullptr;
};

/** The bits of one colour channel in a pixel, as 8 bits. */
uint8_t channel (unsigned long pixel, unsigned long mask)
{
    // Without a set bit the search for the lowest one below would not end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const auto max = mask >> shift;
    // Scales to the full range whatever the width of the channel: with the 5-bit mask 0xF800, 31
    // becomes 255 and 16 becomes 131.
    return (uint8_t) (((pixel & mask) >> shift) * 255 / max);
}
} // namespace

X11Session::X11Session()
{
    const char* env = std::getenv ("DISPLAY");
    name = env != nullptr ? env : "";

    // Without a display name the session stays closed, and the window methods then return at once
    // with 0, false or nothing.
    if (name.empty())
        return;

    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    // Before anything else talks to the server: an error must never reach Xlib's exiting default.
    XSetErrorHandler (&countError);

    // False means "create it if it is missing", which makes later lookups by other clients
    // succeed.
    for (const char* atom : kWindowManagerAtoms)
        XInternAtom (d, atom, False);

    // The atoms exist on the server before the session counts as open.
    XSync (d, False);
    display = d;
}

// The error handler stays installed, so errors on other connections are still counted after this
// one closes.
X11Session::~X11Session()
{
    if (display != nullptr)
        XCloseDisplay (dpy (display));
}

int X11Session::errorCount() { return errorsSeen.load(); }

unsigned long X11Session::createParentWindow (uint32_t width, uint32_t height)
{
    if (display == nullptr)
        return 0;

    auto* d = dpy (display);
    const auto screen = DefaultScreen (d);
    // X rejects a window with a side of 0, so each is raised to at least 1.
    const auto window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, width > 0 ? width : 1, height > 0 ? height : 1,
                                             0, BlackPixel (d, screen), BlackPixel (d, screen));
    XStoreName (d, window, "quirn-host");
    XMapWindow (d, window);
    // The plug-in may use this id on a connection of its own, and the server keeps no order
    // between connections. The window must exist there before the id is handed out.
    XSync (d, False);
    return window;
}

void X11Session::resizeWindow (unsigned long window, uint32_t width, uint32_t height)
{
    if (display == nullptr || window == 0)
        return;

    // Same lower bound as when the window is made; a side of 0 would be an X error.
    XResizeWindow (dpy (display), window, width > 0 ? width : 1, height > 0 ? height : 1);
    XSync (dpy (display), False);
}

void X11Session::moveWindow (unsigned long window, int x, int y)
{
    if (display == nullptr || window == 0)
        return;

    XMoveWindow (dpy (display), window, x, y);
    XSync (dpy (display), False);
}

void X11Session::reparentWindow (unsigned long window, unsigned long parent)
{
    if (display == nullptr || window == 0 || parent == 0)
        return;

    XReparentWindow (dpy (display), window, parent, 0, 0);
    XSync (dpy (display), False);
}

void X11Session::destroyWindow (unsigned long window)
{
    if (display == nullptr || window == 0)
        return;

    // Takes all windows inside it along, so a plug-in's editor has to be gone or moved out before.
    XDestroyWindow (dpy (display), window);
    XSync (dpy (display), False);
}

bool X11Session::geometry (unsigned long window, Geometry& out)
{
    if (display == nullptr || window == 0)
        return false;

    auto* d = dpy (display);
    // The window may belong to the plug-in and vanish at any moment, even between two of the
    // requests below.
    ErrorTrap trap (d);

    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0, border = 0;
    XWindowAttributes attributes {};

    // Each call returns 0 on failure, and the chain stops at the first. `out` may be partly filled
    // by then, so its contents count only when the result is true.
    if (XGetGeometry (d, window, &root, &out.x, &out.y, &out.width, &out.height, &border, &out.depth) == 0
        || XQueryTree (d, window, &root, &parent, &kids, &count) == 0
        || XGetWindowAttributes (d, window, &attributes) == 0)
        return false;

    if (kids != nullptr)
        XFree (kids);

    out.parent = parent;
    // Stricter than mapped: a mapped window inside an unmapped parent is not viewable.
    out.viewable = attributes.map_state == IsViewable;
    return trap.clean();
}

std::vector<unsigned long> X11Session::children (unsigned long window)
{
    std::vector<unsigned long> result;
    if (display == nullptr || window == 0)
        return result;

    auto* d = dpy (display);
    // A window that is gone gives an empty list, the same answer as one without children.
    ErrorTrap trap (d);
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0;

    if (XQueryTree (d, window, &root, &parent, &kids, &count) != 0 && kids != nullptr)
    {
        // Copied out because the array belongs to Xlib and must go back through `XFree`.
        result.assign (kids, kids + count);
        XFree (kids);
    }

    return result;
}

bool X11Session::grab (unsigned long window, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba)
{
    Geometry g;
    // Reading the image of a window that is not viewable is an X error, so that is ruled out
    // first. `geometry` also turns away a closed connection and window 0.
    if (! geometry (window, g) || ! g.viewable || g.width == 0 || g.height == 0)
        return false;

    auto* d = dpy (display);
    // The window can still close or shrink after the check, and then the read fails.
    ErrorTrap trap (d);
    auto* image = XGetImage (d, window, 0, 0, g.width, g.height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return false;

    // The outputs stay untouched up to here, so a failed read leaves the caller's values as they
    // were.
    width = g.width;
    height = g.height;
    rgba.resize ((size_t) width * height * 4);

    // A window's image carries its visual's colour masks; 32-bit windows keep alpha in the
    // bits the three masks leave over.
    const auto colourBits = image->red_mask | image->green_mask | image->blue_mask;
    // With colour masks that cover the low 24 bits this is 0xff000000. When it is 0, the pixels
    // are written as opaque.
    const auto alphaMask = g.depth == 32 ? (0xffffffffUL & ~colourBits) : 0UL;

    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, (int) x, (int) y);
            // Widened to `size_t` before multiplying, so a large image does not overflow 32 bits.
            auto* out = &rgba[((size_t) y * width + x) * 4];
            out[0] = channel (pixel, image->red_mask);
            out[1] = channel (pixel, image->green_mask);
            out[2] = channel (pixel, image->blue_mask);
            out[3] = alphaMask != 0 ? channel (pixel, alphaMask) : 255;
        }
    }

    XDestroyImage (image);
    return trap.clean();
}

bool X11Session::click (unsigned long window, int x, int y)
{
    // Checked here and not left to `geometry`, because the trap below already needs a connection.
    if (display == nullptr)
        return false;
    auto* d = dpy (display);
    ErrorTrap trap (d);

    Geometry g;
    // `geometry` sets a trap of its own, which resets the shared count. That loses nothing, as
    // this trap has not covered any request yet.
    if (! geometry (window, g) || x < 0 || y < 0 || x >= (int) g.width || y >= (int) g.height)
        return false;

    // Down to the innermost window under the point: the plug-in's own windows sit inside ours.
    ::Window target = (::Window) window, child = 0, root = DefaultRootWindow (d);
    int targetX = x, targetY = y, rootX = 0, rootY = 0;
    // Events carry the position on the root window as well, so it is worked out once for both.
    XTranslateCoordinates (d, (::Window) window, root, x, y, &rootX, &rootY, &child);
    // Each round translates the original point into the current target and learns which child lies
    // under it, stopping when there is none. For a child at (10, 20), a click at (15, 30) becomes
    // (5, 10).
    for (;;)
    {
        int innerX = 0, innerY = 0;
        // Fails when a window on the way down has gone, and no event has been sent by then.
        if (! XTranslateCoordinates (d, (::Window) window, target, x, y, &innerX, &innerY, &child))
            return false;
        targetX = innerX;
        targetY = innerY;
        if (child == 0)
            break;
        target = child;
    }

    // Press before release, both to the same target: a toolkit needs the pair to see a click.
    for (const bool press : { true, false })
    {
        XEvent event {};
        auto& b = event.xbutton;
        b.type = press ? ButtonPress : ButtonRelease;
        b.display = d;
        b.window = target;
        b.root = root;
        b.subwindow = 0;
        b.time = CurrentTime;
        b.x = targetX;
        b.y = targetY;
        b.x_root = rootX;
        b.y_root = rootY;
        // The state tells which buttons were down just before the event: none for the press, the
        // left one for the release.
        b.state = press ? 0 : Button1Mask;
        b.button = Button1;
        b.same_screen = True;
        // With propagation on, an event that no client selected on the target moves up to an
        // ancestor that did.
        XSendEvent (d, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush (d);
    return trap.clean();
}

void X11Session::sync()
{
    if (display != nullptr)
        XSync (dpy (display), False);
}

bool writePng (const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    // The rows below are read straight from the buffer, so it must hold 4 bytes for each pixel. A
    // longer one is fine.
    if (width == 0 || height == 0 || rgba.size() < (size_t) width * height * 4)
        return false;

    // Closes the file on every return, the error path included.
    std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (path.c_str(), "wb"), &std::fclose);
    if (file == nullptr)
        return false;

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

    // libpng reports errors by jumping back to this `setjmp`, so a failure in any write below ends
    // in this branch. The test of `info` comes first because it is also null when `png` is, and
    // the jump buffer needs a valid `png`.
    if (info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, info != nullptr ? &info : nullptr);
        return false;
    }

    png_init_io (png, file.get());
    png_set_IHDR (png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    for (uint32_t y = 0; y < height; ++y)
        png_write_row (png, const_cast<png_bytep> (&rgba[(size_t) y * width * 4]));

    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    // Buffered bytes can still fail to reach the disk, and the result of the closing `fclose` is
    // dropped, so the flush is what reports it.
    return std::fflush (file.get()) == 0;
}

} // namespace quirnhost
