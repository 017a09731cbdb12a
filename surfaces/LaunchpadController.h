#pragma once

#include "surfaces/LaunchpadGrid.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

/** Drives a Launchpad: pages of pad colours and pad input. Pad input arrives on the
    framework's MIDI input thread and calls the hooks from there. Everything it reads or
    changes goes through the hooks the processor fills in once. */
class LaunchpadController : private juce::Timer
{
public:
    // The hooks, in their fixed order. The processor fills every one of them.
    std::function<int()> getType;
    std::function<int()> getDensity;
    std::function<int()> getStepCount;
    std::function<int()> getRootNote;
    std::function<int()> getPlayStep;
    std::function<bool()> isPlaying;
    std::function<std::vector<int>()> getActivePitchClasses;
    std::function<void (int value)> setType;
    std::function<void (int value)> setDensity;
    std::function<void (int value)> setStepCount;
    std::function<void (int value)> setRootNote;
    std::function<void (int note, bool down)> playNote;
    std::function<int()> getMode;
    std::function<void()> requestGenerate;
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
    std::function<int()> getVoiceView;
    std::function<void (int view)> setVoiceView;
    std::function<bool (int bank, int slot)> isSlotOccupied;
    std::function<int()> getActiveSlotBank;
    std::function<int()> getActiveSlot;
    std::function<int()> getSlotBank;
    std::function<void (int bank)> setSlotBank;
    std::function<void (int bank, int slot)> storeSlot;
    std::function<void (int bank, int slot)> recallSlot;
    std::function<void (int bank, int slot)> clearSlot;
    std::function<void (int bank, int slot)> copySlot;
    std::function<void (int bank, int slot)> pasteSlot;
    std::function<void()> clearQueuedSlots;
    std::function<void (int bank, int slot)> queueSlot;
    std::function<void()> recallQueuedSlot;
    std::function<void()> clearQueuePending;
    std::function<bool()> isQueuePending;
    std::function<void (bool on)> setQueueMode;
    std::function<bool()> getQueueMode;
    std::function<int()> getBeatDivision;
    std::function<void (int value)> setBeatDivision;
    std::function<int()> getAccent;
    std::function<void (int value)> setAccent;
    std::function<int()> getGate;
    std::function<void (int value)> setGate;
    std::function<int()> getSwing;
    std::function<void (int value)> setSwing;
    std::function<int()> getTranspose;
    std::function<void (int value)> setTranspose;
    std::function<int()> getDirection;
    std::function<void (int value)> setDirection;
    std::function<int()> getOffset;
    std::function<void (int value)> setOffset;
    std::function<double()> getBeatPhase;
    std::function<bool (int index)> getRandomize;
    std::function<void (int index, bool on)> setRandomize;
    std::function<int()> getWeight;
    std::function<void (int value)> setWeight;
    std::function<int()> getHarmDensity;
    std::function<void (int value)> setHarmDensity;
    std::function<bool (int voice)> getVoiceMute;
    std::function<void (int voice, bool muted)> setVoiceMute;
    std::function<void()> recorderToggle;
    std::function<void()> recorderRecord;
    std::function<void()> recorderPlay;
    std::function<void()> recorderClear;
    std::function<int()> getRecorderState;

    /** Told each time the Launchpad connects or disconnects. */
    std::function<void (bool connected)> onConnectionChanged;

    LaunchpadController();
    ~LaunchpadController() override;

    bool isConnected() const noexcept { return grid.isConnected(); }
    bool hasSeenInput() const noexcept { return grid.hasSeenInput(); }
    juce::uint32 getConnectTime() const noexcept { return grid.getConnectTime(); }
    juce::String getErrorText() const { return grid.getErrorText(); }

    LaunchpadGrid& getGrid() noexcept { return grid; }
    const LaunchpadGrid& getGrid() const noexcept { return grid; }

private:
    void timerCallback() override {}

    LaunchpadGrid grid;

    JUCE_DECLARE_NON_COPYABLE (LaunchpadController)
};
