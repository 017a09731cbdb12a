#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's one typeface (DM Sans Regular, compiled into the program) at any height. The
    typeface is parsed once, on the first call from any thread, and shared by every font handed
    out; without it the framework's default sans-serif stands in at the same height. */
juce::Font makeUiFont (float height);
