// XTest pointer events for the drag and drop tests (no JUCE here: see the header).

#include "tests/gui/EditorDragDropPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace quirntest
{
namespace
{
// Any version of the extension will do: the query needs the four out values, but just its yes or
// no is used.
bool hasExtension (Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;
}
} // namespace

bool hasFakePointer()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const bool has = hasExtension (display);
    XCloseDisplay (display);
    return has;
}

bool playPointer (const std::vector<PointerStep>& steps)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    if (! hasExtension (display))
    {
        XCloseDisplay (display);
        return false;
    }

    for (const auto& step : steps)
    {
        switch (step.action)
        {
            // Screen -1 is the one the pointer is on. Press and release ignore x and y, acting
            // where the last move left the pointer.
            case PointerStep::move:    XTestFakeMotionEvent (display, -1, step.x, step.y, CurrentTime); break;
            case PointerStep::press:   XTestFakeButtonEvent (display, 1, True, CurrentTime); break;
            case PointerStep::release: XTestFakeButtonEvent (display, 1, False, CurrentTime); break;
        }
        // Sends the buffered event and waits until the server has handled it, so the pause starts
        // after the event and a last step with waitMs 0 is still done on return.
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (step.waitMs));
    }

    // A button left pressed outlives this connection, so a later call can release it.
    XCloseDisplay (display);
    return true;
}
} // namespace quirntest
