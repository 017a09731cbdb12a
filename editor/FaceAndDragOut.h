#pragma once

// The generate face and the MIDI drag-out icon.

#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The generate button: a face that asks for a new pattern when clicked. */
class NewProjectAudioProcessorEditor::FaceComponent : public juce::Component, public juce::Timer
{
public:
    explicit FaceComponent (NewProjectAudioProcessor& processor);
    ~FaceComponent() override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void timerCallback() override {}

    /** Restarts the glitch when the generate value crosses one half upwards. */
    void generateValueChanged();

    std::function<void()> afterGenerate;
    NewProjectAudioProcessor& processor;
    juce::Slider slider;
    float lastSliderValue = 0.0f;
    juce::Colour faceColour { juce::Colours::white };
    int shownDensity = 8, shownType = 8;
    float morphDensity = 8.0f, morphType = 8.0f;
    bool eyesClosed = false, jittering = false;
    bool flashing = false;
    float flashProgress = 0.0f;
    bool spinning = false;
    float spinAngle = 0.0f;
    double spinStartMs = 0.0;
    juce::Point<float> lookOffset, lookTarget;
    float tilt = 0.0f, tiltTarget = 0.0f;
    bool looking = false;
    int glitchTicks = 0;
    juce::Point<float> jitter;
};

/** The MIDI export icon: drag the pattern out as MIDI files. */
class NewProjectAudioProcessorEditor::MidiDragComponent : public juce::Component,
                                                          public juce::SettableTooltipClient
{
public:
    explicit MidiDragComponent (NewProjectAudioProcessor& processor);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    NewProjectAudioProcessor& processor;
    std::function<void()> onExportRequested;   // what a screen reader's press runs: the file export
    bool dragging = false;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
};
