#pragma once

// Helpers for the tests of the plug-in state, snapshots, slots, selectors and settings file:
// processors in a sandboxed HOME, state blocks framed by hand, and a varied musical state.

#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace quirntest
{
struct StateFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;

    static std::unique_ptr<NewProjectAudioProcessor> makeProcessor()
    {
        return std::make_unique<NewProjectAudioProcessor>();
    }
};

/** Sets a parameter as the host does, in the parameter's own range. */
inline void setParam (NewProjectAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float raw (NewProjectAudioProcessor& p, const juce::String& id)
{
    auto* value = p.parameters.getRawParameterValue (id);
    EXPECT_NE (value, nullptr) << id;
    return value != nullptr ? value->load() : -12345.0f;
}

inline juce::MemoryBlock saveState (NewProjectAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** The framework's framing around any text: magic, length, the UTF-8 text, a zero byte. */
inline juce::MemoryBlock frame (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    juce::MemoryBlock block (utf8.size() + 9, true);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    const uint32_t magic = 0x21324356, length = (uint32_t) utf8.size();
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = (uint8_t) (magic >> (8 * i));
        bytes[4 + i] = (uint8_t) (length >> (8 * i));
    }
    std::memcpy (bytes + 8, utf8.data(), utf8.size());
    return block;
}

inline bool load (NewProjectAudioProcessor& p, const juce::MemoryBlock& block)
{
    return p.loadStateBlock (block.getData(), (int) block.getSize());
}

/** The text of a processor's state block (without the framing). */
inline juce::String stateText (NewProjectAudioProcessor& p)
{
    const auto block = saveState (p);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** Fills every part of the state that a snapshot or the plug-in state carries with values that
    differ from the defaults, all within their ranges. */
inline void fillVariedState (NewProjectAudioProcessor& p, uint32_t seed)
{
    std::mt19937 rng (seed);
    auto pick = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    auto fill = [&] (Relaxed<int32_t> (&table)[16][16], int lo, int hi)
    {
        for (auto& row : table)
            for (auto& cell : row)
                cell = pick (lo, hi);
    };

    auto fillLanes = [&] (PatternBank& bank)
    {
        fill (bank.notes, 0, 12);
        fill (bank.velocity, 0, 2);
        fill (bank.gate, 1, 3);
        fill (bank.octave, -1, 2);
    };

    fillLanes (p.leadPattern);
    for (int v = 0; v < CounterpointVoice::count; ++v)
    {
        fillLanes (p.voiceBlocks[v]);
        fill (p.voiceBlocks[v].chordVel, 0, 2);
        p.voiceBlocks[v].channel = pick (1, 16);
        p.voiceBlocks[v].channelRoot = pick (-1, 11);
        p.voiceBaseChords[v] = { pick (48, 59), pick (60, 71), pick (72, 84) };
    }

    fill (p.harmRankChords, -1, 15);
    fill (p.harmRankBass, -1, 15);
    fill (p.manualAccentChords, 0, 2);
    fill (p.manualAccentBass, 0, 2);

    std::vector<int> order (16);
    std::iota (order.begin(), order.end(), 0);
    std::shuffle (order.begin(), order.end(), rng);
    for (int i = 0; i < 16; ++i)
    {
        p.engineSettings.weightOrder[i] = order[(size_t) i];
        p.chordTranspose[i] = pick (-24, 24);
        p.lfoStepTable[0][i] = (float) pick (-1000, 1000) / 10.0f;
        p.lfoStepTable[1][i] = (float) pick (-100, 100) / 3.0f;
    }

    p.arpNotes = { pick (0, 11), pick (0, 11), pick (0, 11) };
    p.bassNotes = { pick (36, 47), pick (48, 59), pick (60, 71) };
    {
        const juce::SpinLock::ScopedLockType lock (p.inputNoteLock);
        p.arpNotesShared = p.arpNotes;
        p.bassNotesShared = p.bassNotes;
    }
    p.detectedRoot = pick (0, 11);

    setParam (p, "type", (float) pick (1, 16));
    setParam (p, "density", (float) pick (1, 16));
    setParam (p, "offset", (float) pick (0, 15));
    setParam (p, "swing", (float) pick (0, 100));
    setParam (p, "scale", (float) pick (0, 34));
    setParam (p, "lfo1RateHz", 2.37f);
    setParam (p, "lfo2Depth", (float) pick (0, 100));
    setParam (p, "modGateLfo2", (float) pick (-100, 100));
    setParam (p, "modHarmDensVel", (float) pick (-100, 100));
    setParam (p, "cpChan3", (float) pick (1, 16));
    setParam (p, "cpTrans2", (float) pick (-36, 36));
    setParam (p, "transpose", (float) pick (-36, 48));
    setParam (p, "slotBank", (float) pick (1, 8));
    p.syncParameters();

    p.editorScale = 1.5f;
    p.editorExpanded = true;
    p.slotsPanelOpen = true;
}
} // namespace quirntest
