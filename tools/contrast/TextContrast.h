#pragma once

// How readable text is where it is really drawn. A component is painted through a graphics
// context that watches every glyph go down: which component drew it, the colour it was drawn in
// (alpha and opacity included), and the pixels it changed, read just before it changed them. The
// colour a glyph's full pixels take is that colour blended over those pixels; its contrast with
// them is the WCAG contrast ratio. Nothing is taken from the paint code's source: a colour, an
// alpha or a background changed there changes what is measured here.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace quirncontrast
{
/** WCAG 2 relative luminance of an opaque colour (its alpha is ignored). */
double relativeLuminance (juce::Colour colour);

/** WCAG 2 contrast ratio of two opaque colours, 1 to 21. */
double contrastRatio (juce::Colour a, juce::Colour b);

/** One piece of text as it was drawn: consecutive glyphs of one component in one colour and
    font, on one line. */
struct TextRun
{
    const juce::Component* component = nullptr;
    /** The component's class, then its parent's: "juce::Label in NewProjectAudioProcessorEditor". */
    std::string where;
    /** The characters, as far as the font's character map tells them back from the glyphs. */
    std::string text;
    float fontHeight = 0.0f;
    /** The colour the glyphs were drawn in, with its alpha and the drawing opacity. */
    juce::Colour drawn;
    /** The colour most of the changed pixels had before the glyphs were drawn. */
    juce::Colour ground;
    /** `drawn` blended over `ground`: the colour of a pixel the glyph covers fully. */
    juce::Colour ink;
    double ratio = 1.0;
};

/** What painting a component showed. */
struct Recording
{
    std::vector<TextRun> runs;
    /** Glyphs that could not be measured (drawn inside a transparency layer, or with a gradient
        or an image as their fill), as "where: text"; a faithful list has none. */
    std::vector<std::string> unmeasured;
};

/** Paints `root` and everything inside it at its own size into an image that starts as
    `underlay`, as the framework paints a window, and records every glyph that changed a pixel.
    Text wholly covered or clipped away changes none and is left out. */
Recording recordText (juce::Component& root, juce::Colour underlay);

/** Records what `paint` draws into an image of `size` that starts as `underlay`, attributing
    the text to `owner` (for look-and-feel drawing that has no component of its own). */
Recording recordDrawing (const juce::Component& owner, juce::Rectangle<int> size, juce::Colour underlay,
                         const std::function<void (juce::Graphics&)>& paint);
} // namespace quirncontrast
