/*
 * Paints the editor's popup menus, combo boxes and bar sliders as flat shapes in the theme's
 * primary, secondary and background colours. The framework calls these overrides when it lays out
 * or paints a widget, and they keep nothing between calls, so a changed colour shows at the next
 * repaint. A combo box is handled in two places that must agree: positionComboBoxText leaves room
 * for the chevron that drawComboBox paints, and both ask hasNoArrow whether there is one. Menu
 * rows and separators take their side margins from narrowed().
 */
#include "editor/PluginEditor.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
// A box without the property counts as having an arrow, so an owner has to set compactNoArrow to
// lose it.
bool hasNoArrow (juce::ComboBox& box)
{
    return (bool) box.getProperties().getWithDefault ("compactNoArrow", false);
}

/** `area` narrowed by `inset` on the left and on the right, never to a negative width. */
juce::Rectangle<int> narrowed (const juce::Rectangle<int>& area, int inset)
{
    // An area 15 wide with an inset of 10 would come to -5; jmax makes it 0.
    return { area.getX() + inset, area.getY(), juce::jmax (0, area.getWidth() - 2 * inset), area.getHeight() };
}
} // namespace

// Every label draws at 16 units, whatever height its owner gave it.
juce::Font Editor::JakartaLookAndFeel::getLabelFont (juce::Label&) { return makeUiFont (16.0f); }
juce::Font Editor::JakartaLookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeUiFont (16.0f); }
juce::Font Editor::JakartaLookAndFeel::getPopupMenuFont() { return makeUiFont (16.0f); }
// Without a border the fill of a highlighted row reaches the edges of the menu.
int Editor::JakartaLookAndFeel::getPopupMenuBorderSize() { return 0; }
int Editor::JakartaLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) { return 0; }

void Editor::JakartaLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (backgroundColour);
    g.fillRect (0, 0, width, height);
}

void Editor::JakartaLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                                     const juce::PopupMenu::Options&)
{
    drawPopupMenuBackground (g, width, height);
}

void Editor::JakartaLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    bool isSeparator, bool isActive, bool isHighlighted, bool,
                                                    bool, const juce::String& text, const juce::String&,
                                                    const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        auto r = narrowed (area, 5);
        // Moves the line to the middle of the row: in a row 10 high at y = 0 it lies at 0 + 5 - 1
        // = 4, one unit thick.
        r.setY (r.getY() + area.getHeight() / 2 - 1);
        g.setColour (secondaryColour.withAlpha (0.3f));
        g.fillRect (r.getX(), r.getY(), r.getWidth(), 1);
        return;
    }

    juce::Colour colour = primaryColour;
    // Inactive is tested before highlighted, so a disabled row under the mouse gets no highlight
    // fill.
    if (! isActive)
    {
        colour = secondaryColour.withAlpha (0.55f);
    }
    else if (isHighlighted)
    {
        g.setColour (primaryColour);
        g.fillRect (area);
        // The row is now filled with the primary colour, in which the text would vanish.
        colour = backgroundColour;
    }

    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (text, narrowed (area, 10), juce::Justification::centredLeft, 1, 0.0f);
}

void Editor::JakartaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                               juce::ComboBox& box)
{
    g.setColour (backgroundColour);
    g.fillRect (box.getLocalBounds().toFloat());

    if (hasNoArrow (box))
        return;

    const float cx = (float) width - 11.0f, cy = (float) height * 0.5f;
    const float hw = 3.2f, hh = 1.7f;
    juce::Path chevron;
    // y grows downwards, so the open state, with its tip at cy - hh, points up.
    if (box.isPopupActive())
    {
        chevron.startNewSubPath (cx - hw, cy + hh);
        chevron.lineTo (cx, cy - hh);
        chevron.lineTo (cx + hw, cy + hh);
    }
    else
    {
        chevron.startNewSubPath (cx - hw, cy - hh);
        chevron.lineTo (cx, cy + hh);
        chevron.lineTo (cx + hw, cy - hh);
    }

    g.setColour (box.findColour (juce::ComboBox::arrowColourId, false));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Editor::JakartaLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // In a box 100 wide the label ends at x = 83 and the chevron runs from 85.8 to 92.2, so text
    // and arrow do not meet.
    const int arrow = hasNoArrow (box) ? 0 : 16;
    label.setBounds (1, 1, box.getWidth() - 2 - arrow, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void Editor::JakartaLookAndFeel::drawCornerResizer (juce::Graphics&, int, int, bool, bool)
{
    // The resize corner stays invisible.
}

//==================================================================================================
void Editor::FillBarLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float, float, juce::Slider::SliderStyle,
                                                   juce::Slider&)
{
    const juce::Rectangle<float> track ((float) (x + 2), (float) (y + 2), (float) juce::jmax (width - 4, 0),
                                        (float) juce::jmax (height - 4, 0));

    const auto trackColour = backgroundColour.getPerceivedBrightness() > 0.5f ? primaryColour.withAlpha (0.28f)
                                                                              : backgroundColour.brighter (0.14f);
    g.setColour (trackColour);
    g.fillRoundedRectangle (track.getCentreX() - 1.0f, track.getY(), 2.0f, track.getHeight(), 1.0f);

    // Centres the 6-unit thumb on sliderPos and keeps it on the track: with y = 0 and height 100
    // its top stays between 2 and 92. The inner jmax keeps the upper limit from falling below the
    // lower one on a track shorter than the thumb.
    const float thumbTop = juce::jlimit (track.getY(), juce::jmax (track.getY(), track.getBottom() - 6.0f), sliderPos - 3.0f);
    g.setColour (primaryColour);
    g.fillRoundedRectangle ((float) x + 1.0f, thumbTop, track.getWidth() + 2.0f, 6.0f, 3.0f);
}
