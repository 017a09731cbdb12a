#include "editor/panels/ModPanel.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::ModPanel::ModPanel (NewProjectAudioProcessor& p, NewProjectAudioProcessorEditor& e) : processor (p), editor (e)
{
}

Editor::ModPanel::~ModPanel()
{
    releaseAutoGenControls();
}

void Editor::ModPanel::releaseAutoGenControls()
{
    // The three controls belong to the editor: no pointer may outlive its control, and the
    // panel's child list must hold no dead one.
    for (auto* child : { (juce::Component*) autoGenToggle, (juce::Component*) autoGenDivDropDown,
                         (juce::Component*) autoGenCaption })
        if (child != nullptr)
            removeChildComponent (child);
    autoGenToggle = nullptr;
    autoGenDivDropDown = nullptr;
    autoGenCaption = nullptr;
}

void Editor::ModPanel::adoptAutoGenControls (TextToggle* toggle, TransparentDropDown* division, juce::Label* caption)
{
    autoGenToggle = toggle;
    autoGenDivDropDown = division;
    autoGenCaption = caption;
    for (auto* child : { (juce::Component*) toggle, (juce::Component*) division, (juce::Component*) caption })
        if (child != nullptr)
            addAndMakeVisible (child);
    resized();
}

void Editor::ModPanel::resized()
{
    const int rows = 7 + (algoMode ? 1 : 0) + (counterpointMode ? 1 : 0);
    const int rowHeight = 160 / rows;
    const int yb = 28 + rows * rowHeight + 6;

    if (autoGenCaption != nullptr)
        autoGenCaption->setBounds (8, yb, 112, 20);
    if (autoGenToggle != nullptr)
        autoGenToggle->setBounds (124, yb, 20, 20);
    if (autoGenDivDropDown != nullptr)
        autoGenDivDropDown->setBounds (158, yb, 48, 20);
}

void Editor::ModPanel::refreshFromParameters()
{
    // The LFO rows read their parameters here once they exist.
}

void Editor::ModPanel::setThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    primaryColour = primary;
    backgroundColour = background;
    secondaryColour = secondary;
    fillBarLookAndFeel.primaryColour = primary;
    fillBarLookAndFeel.backgroundColour = background;
    repaint();
}
