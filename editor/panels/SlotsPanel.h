#pragma once

// The preset slots panel.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The preset slots of the current bank. */
class NewProjectAudioProcessorEditor::SlotsPanel : public juce::Component
{
public:
    explicit SlotsPanel (NewProjectAudioProcessor& processor);

    NewProjectAudioProcessor& processor;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 220, 220, 220 };
    int shownBank = 0;
    int highlightBank = -1, highlightSlot = -1;
    bool accessibleTheme = false;
};
