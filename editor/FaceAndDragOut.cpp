#include "editor/FaceAndDragOut.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::FaceComponent::FaceComponent (NewProjectAudioProcessor& p) : processor (p)
{
    slider.onValueChange = [this] { generateValueChanged(); };
    addAndMakeVisible (slider);
}

Editor::FaceComponent::~FaceComponent()
{
    stopTimer();
}

void Editor::FaceComponent::resized()
{
    slider.setBounds (getLocalBounds());
}

void Editor::FaceComponent::generateValueChanged()
{
    const auto v = (float) slider.getValue();
    if (v >= 0.5f && lastSliderValue < 0.5f)
    {
        stopTimer();
        glitchTicks = 0;
        jitter = {};
        eyesClosed = true;
        jittering = true;
        repaint();
        startTimerHz (30);
    }
    lastSliderValue = v;
}

//==================================================================================================
Editor::MidiDragComponent::MidiDragComponent (NewProjectAudioProcessor& p) : processor (p)
{
    setTitle ("Export MIDI");
    setDescription ("Export the current pattern as a MIDI file. Drag with the mouse, or activate to choose where to save.");
    setTooltip ("Drag out MIDI clip");
    setWantsKeyboardFocus (true);
}
