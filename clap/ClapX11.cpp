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
} // namespace

bool x11WindowExists (unsigned long window)
{
    if (window == 0)
        return false;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // Errors still queued from earlier requests must not be taken for the query's, nor the
    // query's left for the host: sync before setting the trap and before taking it away.
    x->xSync (display, False);
    trappedErrors = 0;
    const auto previous = x->xSetErrorHandler (countTrappedError);

    XWindowAttributes attributes {};
    const auto status = x->xGetWindowAttributes (display, (::Window) window, &attributes);

    x->xSync (display, False);
    x->xSetErrorHandler (previous);
    return status != 0 && trappedErrors == 0;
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
