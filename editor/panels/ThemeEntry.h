#pragma once

#include <juce_graphics/juce_graphics.h>

/** One colour theme: its name in the theme list and the three colours the editor is drawn in. */
struct ThemeEntry
{
    juce::String name;
    juce::Colour primary;
    juce::Colour background;
    juce::Colour secondary;
    bool isUser = false;
};
