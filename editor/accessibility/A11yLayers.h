#pragma once

// The screen-reader layer: the invisible randomise toggles and the overlay layers that will carry
// the sequencer, modulation-matrix, LFO, generation-parameter, slots and settings elements. The
// layers let every click through to the controls beneath.

#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** An invisible toggle for assistive technology: titled with its name and its state. */
class NewProjectAudioProcessorEditor::A11yToggle : public juce::ToggleButton
{
public:
    A11yToggle (const juce::String& name, const juce::String& description);
    ~A11yToggle() override = default;

    juce::String toggleName;

private:
    void updateTitle();
};

/** What every layer shares: a plain component that takes no clicks. */
class A11yLayerBase : public juce::Component
{
public:
    A11yLayerBase() { setInterceptsMouseClicks (false, false); }
};

class NewProjectAudioProcessorEditor::SequencerA11yLayer : public A11yLayerBase
{
public:
    explicit SequencerA11yLayer (SequencerComponent* gridToSpeakFor) : grid (gridToSpeakFor) {}

    SequencerComponent* grid = nullptr;
};

class NewProjectAudioProcessorEditor::ModMatrixA11yLayer : public A11yLayerBase
{
public:
    explicit ModMatrixA11yLayer (juce::AudioProcessorValueTreeState& state) : parameters (state) {}

    juce::AudioProcessorValueTreeState& parameters;
};

class NewProjectAudioProcessorEditor::LfoA11yLayer : public A11yLayerBase
{
public:
    explicit LfoA11yLayer (juce::AudioProcessorValueTreeState& state) : parameters (state) {}

    juce::AudioProcessorValueTreeState& parameters;
};

class NewProjectAudioProcessorEditor::GenParamsA11yLayer : public A11yLayerBase
{
public:
    explicit GenParamsA11yLayer (juce::AudioProcessorValueTreeState& state) : parameters (state) {}

    juce::AudioProcessorValueTreeState& parameters;
};

class NewProjectAudioProcessorEditor::SlotsA11yLayer : public A11yLayerBase
{
public:
    SlotsA11yLayer (NewProjectAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
        : processor (p), parameters (state) {}

    NewProjectAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
};

class NewProjectAudioProcessorEditor::SettingsA11yLayer : public A11yLayerBase
{
public:
    SettingsA11yLayer (NewProjectAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
        : processor (p), parameters (state) {}

    NewProjectAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;

    std::function<void()> onRescan;
    std::function<void (int)> onSurfaceTypeSet;
    std::function<void (bool)> onConnectRequest;
    std::function<void (int)> onMonomeDeviceChosen;
    std::function<void (int)> onMidiOutputIndexChosen;
    std::function<void (int)> onRotationSet;
    std::function<void (bool)> onVariBrightSet;
    std::function<void (int)> onBackgroundLevelSet;
};
