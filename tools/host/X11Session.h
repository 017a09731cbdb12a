// The host's own X connection: what an X11 host does for a plug-in editor it embeds. Kept free
// of Xlib's headers (their macros collide with names in JUCE and gtest): windows are plain ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quirnhost
{
/** Opens $DISPLAY, interns the window-manager atoms JUCE looks up but never creates (a bare
    server without a window manager has none, and JUCE's window set-up then fails with BadAtom),
    and installs an X error handler that counts errors instead of exiting: Xlib's default handler
    ends the process, and a plug-in installs none of its own. The handler serves every X
    connection of the process, the plug-in's included. The connection stays open for the
    session's lifetime, which also keeps the atoms alive on a server that resets when its last
    client leaves. Main thread only. */
class X11Session
{
public:
    X11Session();
    ~X11Session();

    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

    bool isOpen() const { return display != nullptr; }
    std::string displayName() const { return name; }

    /** X errors reported to this process since the first session opened, on any connection. */
    static int errorCount();

    /** A mapped top-level window of the given size: the parent a host gives an embedded editor.
        0 without a connection. */
    unsigned long createParentWindow (uint32_t width, uint32_t height);
    void resizeWindow (unsigned long window, uint32_t width, uint32_t height);
    /** Moves the window to (x, y) of its parent, as a host moves its window on the screen. */
    void moveWindow (unsigned long window, int x, int y);
    void destroyWindow (unsigned long window);
    /** Moves the window into another parent, at its top left corner, as a host that rebuilds its
        window around a plug-in's does. */
    void reparentWindow (unsigned long window, unsigned long parent);

    struct Geometry
    {
        int x = 0, y = 0;
        uint32_t width = 0, height = 0, depth = 0;
        unsigned long parent = 0;
        bool viewable = false;
    };

    /** The window's size, depth, parent and whether it is shown. False for a window that is gone
        (the error is caught here and not counted). */
    bool geometry (unsigned long window, Geometry& out);

    /** The window's direct children, bottom to top. */
    std::vector<unsigned long> children (unsigned long window);

    /** The window's pixels as 8-bit RGBA rows, read with XGetImage from the window itself (a
        window of another depth inside it would come out undefined in a grab of its parent).
        Depth 32 keeps its alpha, other depths are opaque. False unless the window is shown. */
    bool grab (unsigned long window, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba);

    /** A left-button click at (x, y) of the window, in its pixels: a press and a release sent to
        the innermost window shown there, as the server would deliver them with the pointer at
        that point. False when the point is outside the window or the window is gone. */
    bool click (unsigned long window, int x, int y);

    /** Waits until the server has handled every request sent so far. */
    void sync();

private:
    void* display = nullptr;   // ::Display*
    std::string name;
};

/** Writes 8-bit RGBA rows as a PNG file. */
bool writePng (const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

} // namespace quirnhost
