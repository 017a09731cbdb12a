#pragma once

// A processor driven in-process with a host transport the test controls.

#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace quirntest
{
/** A play head whose answers the test sets field by field. */
struct TestPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    bool playing = false;
    bool hasBpm = true;
    double bpm = 120.0;
    bool hasPpq = true;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        if (hasBpm)
            info.setBpm (bpm);
        if (hasPpq)
            info.setPpqPosition (ppq);
        return info;
    }
};

/** A processor with a test play head, prepared at a given rate and block size. Blocks advance
    the play head's position while it plays, as a host would. */
struct EngineFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    TestPlayHead head;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    double sampleRate = 48000.0;
    int blockSize = 512;

    void SetUp() override { prepare (48000.0, 512); }

    void prepare (double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;

        if (processor == nullptr)
        {
            processor = std::make_unique<NewProjectAudioProcessor>();
            processor->setPlayHead (&head);
        }

        processor->prepareToPlay (rate, block);
        audio.setSize (2, block);
        midi.ensureSize (4096);
    }

    NewProjectAudioProcessor& p() { return *processor; }

    /** Sets a parameter the way the host does, in the parameter's own range. */
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Places a raw value straight into the tree's value (fractions included). */
    void setRaw (const juce::String& id, float value)
    {
        auto* raw = processor->parameters.getRawParameterValue (id);
        ASSERT_NE (raw, nullptr) << id;
        raw->store (value);
    }

    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    /** Runs one block of `samples` samples (the prepared block size by default). */
    void runBlock (int samples = -1)
    {
        const int n = samples < 0 ? blockSize : samples;
        audio.setSize (2, n, false, false, true);
        processor->processBlock (audio, midi);

        if (head.playing && head.hasPpq)
            head.ppq += n * (head.hasBpm ? head.bpm : 120.0) / (60.0 * sampleRate);
    }

    void runBlocks (int count, int samples = -1)
    {
        for (int i = 0; i < count; ++i)
            runBlock (samples);
    }

    /** One block with no input: the last block's output stays out of this block's input. */
    void cleanBlock()
    {
        midi.clear();
        runBlock();
    }
};
} // namespace quirntest
