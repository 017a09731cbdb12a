#pragma once

// The step grid, the strip above it and the edit and voice tabs.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The 16-step grid. */
class NewProjectAudioProcessorEditor::SequencerComponent : public juce::Component
{
public:
    class CellSlider;
    explicit SequencerComponent (NewProjectAudioProcessor& processor);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    NewProjectAudioProcessor& processor;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    bool counterpointDisplay = false;
    int editLane = 0;          // 0 note, 1 accent, 2 gate, 3 octave
    bool octaveLane = false;

    void setColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);
};

/** The strip above the grid. */
class NewProjectAudioProcessorEditor::SegTrack : public juce::Component
{
public:
    SegTrack() = default;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
};

/** A step-lane or section tab, with an optional randomise switch. */
class NewProjectAudioProcessorEditor::EditTab : public juce::Component
{
public:
    EditTab (const juce::String& label, bool hasRandomizeToggle);
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onSelect;
    juce::String label;
    juce::String longName;
    std::unique_ptr<juce::ToggleButton> randomizeToggle;
    bool selected = false;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour secondaryColour { 177, 177, 177 };
};

/** The counterpoint voice tabs (Quirn, Chords, Bass), each with its randomise switch. */
class NewProjectAudioProcessorEditor::CpVoiceTabs : public juce::Component
{
public:
    CpVoiceTabs();
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::ToggleButton quirnToggle, chordsToggle, bassToggle;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    int selectedVoice = 0;
    std::function<void (int voice)> onVoice;
};

/** The MIDI-input switch of Algo mode. */
class NewProjectAudioProcessorEditor::PianoToggle : public juce::Component
{
public:
    PianoToggle();
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::ToggleButton button;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
};
