// Sees the Xlib headers: nothing but the framework is included here.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/gui/FrameworkXConnection.h"

namespace quirntest
{
void syncFrameworkXConnection()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr)
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
}
} // namespace quirntest
