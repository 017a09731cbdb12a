#pragma once

// The X side of the keyboard-focus tests, on an X connection of the test's own, as another
// application's would be: a window of that application that takes the input focus, the focus as
// the server has it, and a real pointer and keyboard through XTest. Kept free of Xlib's headers,
// whose macros collide with names in JUCE and gtest.

namespace quirntest
{
class XInputDriver
{
public:
    /** Opens $DISPLAY; isOpen() says whether it worked and the server has XTest. */
    XInputDriver();
    ~XInputDriver();

    XInputDriver (const XInputDriver&) = delete;
    XInputDriver& operator= (const XInputDriver&) = delete;

    bool isOpen() const { return display != nullptr; }

    /** A mapped top-level window of this client at (x, y) of the screen, 0 on failure: a host's
        own window. */
    unsigned long createWindow (int x, int y, int width, int height);

    /** Gives `window` the input focus now, as a host or a window manager does. */
    void focus (unsigned long window);

    /** True when the server has the input focus on `window` or on a window inside it. */
    bool focusIsIn (unsigned long window);

    /** Moves the pointer to (x, y) of `window` and presses and releases the left button there. */
    bool click (unsigned long window, int x, int y);

    /** Presses and releases the key that types `keysymName` ("3", "Down", "space"). */
    bool key (const char* keysymName);

    /** Sets `window`'s _NET_WM_USER_TIME, the time of the user's last action in it, which the
        framework passes with its own focus requests for the window; a negative time deletes it. */
    void setUserTime (unsigned long window, long time);

private:
    void* display = nullptr;   // ::Display*
};
} // namespace quirntest
