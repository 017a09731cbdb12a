// processBlock: the audio thread's work for one host block, stage by stage. Nothing here
// allocates, locks or waits.

#include "core/PluginProcessor.h"

void NewProjectAudioProcessor::takeBlockEffectiveValues() noexcept
{
    auto& e = engineSettings;
    e.accent = getEffectiveAccent();
    e.gate = getEffectiveGate();
    e.offset = getEffectiveOffset();
    e.scale = getEffectiveScale();

    if (e.mode == EngineMode::Algo)
        e.rootNote = getEffectiveRoot();
}

void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    blockStartMs = juce::Time::getMillisecondCounterHiRes();

    // Audio passes through; only output channels without an input are cleared.
    for (int channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    syncParameters();

    readModulationSources (midi);
    updateTransportAndLfos (numSamples);

    // From here to the end of the block, engineSettings holds the block's modulated accent,
    // gate, offset, scale and root.
    modulatedValuesInUse = true;
    takeBlockEffectiveValues();

    // Incoming MIDI is never passed through: the block's output is the engine's own.
    midi.clear();

    if (updateTransportState())
        advancePatternClock (numSamples);

    modulatedValuesInUse = false;
}
