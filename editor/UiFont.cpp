#include "editor/UiFont.h"

#include "BinaryData.h"

juce::Font makeUiFont (float height)
{
    // A function-local static: made once, thread-safe, released when the program unloads.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::DMSansRegular_ttf,
                                                 (size_t) BinaryData::DMSansRegular_ttfSize);

    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height);
}
