#pragma once

// The smallest complete juce::AudioProcessor: MIDI in and out, no editor, one program, no state,
// and a block that does nothing. Test and benchmark processors derive from it, name themselves,
// and override only what they are there to observe.

#include <juce_audio_processors/juce_audio_processors.h>

namespace quirntest
{
struct MinimalProcessor : juce::AudioProcessor
{
    /** The framework's default buses. */
    MinimalProcessor() = default;

    explicit MinimalProcessor (const BusesProperties& buses) : AudioProcessor (buses) {}

    /** A stereo main input and output, as an effect in a host's track has. */
    static BusesProperties stereoInAndOut()
    {
        return BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                .withOutput ("Out", juce::AudioChannelSet::stereo());
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace quirntest
