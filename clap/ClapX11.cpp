// Kept apart from the rest of the adapter: the X headers JUCE includes here define macros
// (None, Bool, Status, KeyPress) that would collide with names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "clap/ClapX11.h"

namespace quirnclap
{
namespace
{
// Xlib's error handler takes no context. The trap is set, used and removed within one call on
// the message thread, so a counter of that thread's own is enough.
thread_local int trappedErrors = 0;

int countTrappedError (::Display*, XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

/** Runs `query` on JUCE's connection `display` with its X errors caught: true when it said so
    and caused none. Errors still queued from earlier requests must not be taken for the query's,
    nor the query's left for the host: the connection is synced before the trap is set and before
    it is taken away. */
template <typename Query>
bool trapped (::Display* display, Query&& query)
{
    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    x->xSync (display, False);
    trappedErrors = 0;
    const auto previous = x->xSetErrorHandler (countTrappedError);

    const bool answered = query();

    x->xSync (display, False);
    x->xSetErrorHandler (previous);
    return answered && trappedErrors == 0;
}
} // namespace

bool x11WindowExists (unsigned long window)
{
    if (window == 0)
        return false;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;

    return trapped (display, [&] {
        XWindowAttributes attributes {};
        return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) window, &attributes) != 0;
    });
}

void x11RereadHostWindowPosition (void* window, unsigned long host)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto id = (::Window) reinterpret_cast<juce::pointer_sized_uint> (window);
    if (display == nullptr || id == 0 || host == 0)
        return;

    // JUCE's own re-read: it asks the server where the window is on the screen and where in its
    // parent, and keeps the difference as the host window's position.
    trapped (display, [&] {
        windowSystem->getWindowBounds (id, (::Window) host);
        return true;
    });
}

void syncX11()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display != nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
}
} // namespace quirnclap
