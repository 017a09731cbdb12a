#pragma once

#include "surfaces/MonomeGrid.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** Drives a monome grid: pages of LEDs and key input. It never calls the processor directly;
    everything it reads or changes goes through the hooks the processor fills in once. */
class MonomeController : private juce::Timer
{
public:
    // The hooks, in their fixed order. The processor fills every one of them.
    std::function<bool()> isPlaying;
    std::function<int()> getPlayStep;
    std::function<int()> getMode;
    std::function<int()> getRootNote;
    std::function<int()> getType;
    std::function<int()> getDensity;
    std::function<int()> getStepCount;
    std::function<int()> getWeight;
    std::function<int()> getHarmDensity;
    std::function<std::vector<int>()> getActivePitchClasses;
    std::function<void (int note, bool down)> playNote;
    std::function<void (int bank, int slot)> storeSlot;
    std::function<void (int bank, int slot)> recallSlot;
    std::function<void (int bank, int slot)> clearSlot;
    std::function<void (int bank, int slot)> copySlot;
    std::function<void (int bank, int slot)> pasteSlot;
    std::function<bool (int bank, int slot)> isSlotOccupied;
    std::function<int()> getSlotChangeCount;
    std::function<void()> requestGenerate;
    std::function<int()> getActiveSlotBank;
    std::function<int()> getActiveSlot;
    std::function<int()> getSlotBank;
    std::function<void (int bank)> setSlotBank;
    std::function<void()> clearQueuedSlots;
    std::function<void (int bank, int slot)> queueSlot;
    std::function<void()> recallQueuedSlot;
    std::function<void()> clearQueuePending;
    std::function<bool()> isQueuePending;
    std::function<void (bool on)> setQueueMode;
    std::function<bool()> getQueueMode;
    std::function<int()> getGenerationCount;
    std::function<int (int step)> getStepPitchClass;
    std::function<void (int step, int note)> setStepNote;
    std::function<int (int step)> getStepVelocity;
    std::function<void (int step, int cls)> setStepVelocity;
    std::function<int (int step)> getStepGate;
    std::function<void (int step, int cls)> setStepGate;
    std::function<int (int step)> getStepOctave;
    std::function<void (int step, int value)> setStepOctave;
    std::function<bool()> isCounterpointMode;
    std::function<void (int view)> setVoiceView;
    std::function<int()> getVoiceView;
    std::function<void (bool on)> setAltPage;
    std::function<bool()> getAltPage;
    std::function<bool (int index)> getRandomize;
    std::function<void (int index, bool on)> setRandomize;
    std::function<bool (int voice)> getVoiceMute;
    std::function<void (int voice, bool muted)> setVoiceMute;
    std::function<int()> getTranspose;
    std::function<void (int value)> setTranspose;
    std::function<int()> getDirection;
    std::function<void (int value)> setDirection;
    std::function<int()> getBeatDivision;
    std::function<void (int value)> setBeatDivision;
    std::function<int()> getSwing;
    std::function<void (int value)> setSwing;
    std::function<int()> getAccent;
    std::function<void (int value)> setAccent;
    std::function<int()> getGate;
    std::function<void (int value)> setGate;
    std::function<int()> getOffset;
    std::function<void (int value)> setOffset;
    std::function<void()> recorderRecord;
    std::function<void()> recorderPlay;
    std::function<void()> recorderClear;
    std::function<int()> getRecorderState;
    std::function<double()> getBeatPhase;
    std::function<void (int type, int argument, int value)> recordEvent;

    /** Told each time the grid connects or disconnects, and when serialosc's device list changes. */
    std::function<void (bool connected)> onConnectionChanged;
    std::function<void()> onDevicesChanged;

    explicit MonomeController (juce::AudioProcessorValueTreeState& parameters);
    ~MonomeController() override;

    /** Quarter turns (only the two lowest bits count). Clears the grid when connected. */
    void setRotation (int rotation);
    /** Variable brightness; a connected grid is cleared and fully redrawn. */
    void setVariBright (bool on);
    /** Background LED level, clamped to 1..14; redraws when variable brightness is on. */
    void setBgLevel (int level);

    int getRotation() const noexcept { return grid.getRotation(); }
    bool getVariBright() const noexcept { return grid.getVariBright(); }
    int getBgLevel() const noexcept { return bgLevel; }
    bool isConnected() const noexcept { return grid.isConnected(); }
    int getGridWidth() const noexcept { return gridWidth; }
    int getGridHeight() const noexcept { return gridHeight; }

    MonomeGrid& getGrid() noexcept { return grid; }
    const MonomeGrid& getGrid() const noexcept { return grid; }

private:
    void timerCallback() override {}

    juce::AudioProcessorValueTreeState& parameters;
    MonomeGrid grid;
    int bgLevel = 7;
    int gridWidth = 16, gridHeight = 8;
    bool fullRedrawPending = true;

    JUCE_DECLARE_NON_COPYABLE (MonomeController)
};
