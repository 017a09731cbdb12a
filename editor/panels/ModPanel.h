#pragma once

// The LFO and modulation panel.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The LFO and modulation panel. It shows the editor's auto-generate controls, which the editor
    hands it by pointer and still owns. */
class NewProjectAudioProcessorEditor::ModPanel : public juce::Component
{
public:
    ModPanel (NewProjectAudioProcessor& processor, NewProjectAudioProcessorEditor& editor);
    ~ModPanel() override;
    void resized() override;

    /** Removes the three controls from the panel and forgets them; their owner calls it before
        it destroys them, and the panel's destructor calls it too. */
    void releaseAutoGenControls();
    /** Makes the three controls children of the panel and lays it out again. */
    void adoptAutoGenControls (TextToggle* toggle, TransparentDropDown* division, juce::Label* caption);
    /** Brings the LFO controls up to date with their parameters. */
    void refreshFromParameters();
    void setThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);

    NewProjectAudioProcessor& processor;
    NewProjectAudioProcessorEditor& editor;
    TextToggle* autoGenToggle = nullptr;
    TransparentDropDown* autoGenDivDropDown = nullptr;
    juce::Label* autoGenCaption = nullptr;
    bool counterpointMode = false;
    bool algoMode = false;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    FillBarLookAndFeel fillBarLookAndFeel;
};
