#pragma once

#include "surfaces/LaunchpadGrid.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <set>
#include <vector>

/** Drives a Launchpad: pages of pad colours and pad input. Everything runs on the message
    thread: the grid hands pads and buttons over from the MIDI input thread, and the 30 Hz tick
    redraws. Everything it reads or changes goes through the hooks the processor fills in once. */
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

    /** Milliseconds for press timing; the framework's high-resolution counter unless a test
        puts a clock of its own here. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    LaunchpadController();
    ~LaunchpadController() override;

    bool isConnected() const noexcept { return grid.isConnected(); }
    bool hasSeenInput() const noexcept { return grid.hasSeenInput(); }
    juce::uint32 getConnectTime() const noexcept { return grid.getConnectTime(); }
    juce::String getErrorText() const { return grid.getErrorText(); }

    LaunchpadGrid& getGrid() noexcept { return grid; }
    const LaunchpadGrid& getGrid() const noexcept { return grid; }

    /** Forgets what the device shows, so the next tick sends every pad and button. */
    void requestFullRedraw()
    {
        grid.invalidateColourCaches();
        needsRedraw = true;
    }

    /** One 30 Hz tick at once, for tests that drive time through the clock. */
    void tickForTesting() { timerCallback(); }

    /** The state tests look at. */
    int getHeldStep() const noexcept { return heldStep; }
    bool isSlotPageShown() const noexcept { return slotPage; }
    bool isAltPageShown() const noexcept { return altPage; }
    int getShownBank() const noexcept { return shownBank; }
    bool isRootHighC() const noexcept { return rootIsHighC; }
    bool isAnimating() const noexcept { return animating; }
    std::set<int> getHeldKeys() const { return heldKeys; }

    /** A colour on the device, channels 0..127. */
    struct PadColour
    {
        int r = 0, g = 0, b = 0;
    };

private:
    void timerCallback() override;

    void handlePad (int x, int y, bool down);
    void handleButton (int number, bool down);
    void handleConnection (bool connected);

    void handleBandTwoPad (int i, bool down);
    void handleKeyboardPad (int x, int y, bool down);
    void handleUpperBandPad (int band, int i, bool down);
    void handleSlotPad (int x, int y);
    void handleArrow (int number, bool down);
    void handleSideButton (int number, bool down);
    void startAnimation (bool generation);
    void releaseHeldKeys();
    /** The slot page's store, copy, clear and queue buttons count as let go. */
    void releaseSlotModifiers();
    /** Every button and step pad counts as let go: the device can no longer release them. */
    void releaseButtons();
    void promoteHeldStep();
    bool checkRecordHold (double& pressTime, bool& handled);

    void drawAnimationFrame (int frame);
    void drawStepPage();
    void drawSlotPage();
    void drawLevelBar (int band, int value, PadColour colour);
    void drawValueBar (int band, int level, PadColour colour);
    void drawTimingPage (int stepCount, int playStep, bool playing, int stepPitch, int root, int mode,
                         const std::vector<int>& pitchClasses);
    void drawSideButtons (int mode);
    void drawFunctionButtons (int mode, int transpose, int direction);
    void drawRecorderButtons (int state);
    void setBandPad (int band, int i, PadColour colour);

    LaunchpadGrid grid;

    bool needsRedraw = false;
    int lastType = -1, lastDensity = -1, lastStepCount = -1, lastRoot = -1;
    int lastMode = -1;
    int lastPlayStep = -2;
    bool lastPlaying = false;
    std::vector<int> lastPitchClasses;
    int heldStep = -1;
    int pressedStepPad = -1;
    double stepPressTime = 0.0;
    int lastHeldStep = -2, lastStepPitch = -2;
    std::set<int> heldKeys;            // keyboard pads held down, as x + 8y
    std::set<int> lastHeldKeys;
    bool rootIsHighC = false;
    bool lastRootIsHighC = false;
    bool altPage = false;
    bool modifierHeld = false;
    bool shiftHeld = false;
    int lastRandomizeBits = -1;
    int lastTranspose = -999;
    int lastDirection = -1;
    int lastMuteBits = -1;
    bool lastAltPage = false;
    double recordPressTime = 0.0;
    bool recordHoldHandled = false;
    double proRecordPressTime = 0.0;
    bool proRecordHoldHandled = false;
    int blinkTick = 0;
    int lastRecorderState = -1;
    bool fastBlink = false, beatBlink = false;
    bool slotPage = false;
    int shownBank = 0;
    bool storeHeld = false, copyHeld = false, clearHeld = false, queueHeld = false;
    int copiedSlot = -1;
    int queuedCount = 0;
    bool upHeld = false, downHeld = false, leftHeld = false, rightHeld = false;
    int transposeResetFlash = 0, upFlash = 0, downFlash = 0, offsetResetFlash = 0, leftFlash = 0, rightFlash = 0;
    int blinkCounter = 0;
    bool blinkPhase = true;
    bool animating = false;
    bool shortAnimation = false;
    int animationFrame = 0;
    int lastGenerationCount = 0;

    JUCE_DECLARE_NON_COPYABLE (LaunchpadController)
};
