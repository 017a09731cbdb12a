#pragma once

#include "surfaces/MonomeGrid.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** Drives a monome grid: two 8 x 8 pages of LEDs and keys (the fader page and the control page,
    side by side on a 16-column grid, flipped by key (7,7) on an 8-column one). It never calls the
    processor directly: everything it reads or changes goes through the hooks the processor fills
    in once, except six fader-page parameters it writes itself. Message thread only. */
class MonomeController : public juce::Timer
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

    /** Quarter turns (only the two lowest bits count). Clears a connected grid for a full redraw.
        These three setters do nothing when the value is the one in force. */
    void setRotation (int rotation);
    /** Variable brightness; a connected grid is cleared and fully redrawn. */
    void setVariBright (bool on);
    /** Background LED level, clamped to 1..14; the pages are redrawn at the next tick. */
    void setBgLevel (int level);

    int getRotation() const noexcept { return grid.rotation; }
    bool getVariBright() const noexcept { return grid.variableBrightness; }
    int getBgLevel() const noexcept { return backgroundLevel; }
    bool isConnected() const noexcept { return grid.connected; }
    MonomeGrid& getGrid() noexcept { return grid; }
    const MonomeGrid& getGrid() const noexcept { return grid; }

    /** The grid's key callback, in logical grid coordinates. */
    void handleGridKey (int x, int y, bool down);
    /** Page handlers, page-relative coordinates 0..7. */
    void handleFaderPress (int x, int y, bool down);
    void handleControlPress (int x, int y, bool down);

    /** One 30 Hz tick at once, for tests and benchmarks that step time themselves. */
    void runTickForTesting() { timerCallback(); }

    /** The time in milliseconds that the step and record holds are measured with. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    juce::AudioProcessorValueTreeState& valueTreeState;
    MonomeGrid grid;

    /** LED level 1..14 of dim cells; owners clamp it and then set needsFullRedraw. */
    int backgroundLevel = 7;
    /** Redraw all pages at the next tick. */
    bool needsFullRedraw = false;
    /** Redraw the fader page at the next tick. */
    bool needsFaderRedraw = false;

private:
    void timerCallback() override;
    void handleConnection (bool connected);

    // Fader-page writes: each one a complete host gesture.
    void writeParameter (const char* id, int value);
    int readParameter (const char* id) const;
    void flash (int x, int y);
    /** One key of a pair that moves a value by 10 within its limits; both keys down: the neutral value,
        which is also the value when the getter is missing. */
    void tenStepPair (bool isDownKey, bool down, bool& downKeyDown, bool& upKeyDown, const std::function<int()>& get,
                      const std::function<void (int)>& set, int neutral, int lowest, int highest);
    void releaseKeyboardNotes();
    /** The release of step key `step` while shift is held. */
    void releaseStepUnderShift (int step);
    /** Every key the grid can no longer release counts as released. */
    void releaseHeldKeys();
    /** No key's press is remembered: each release goes to the page on show. */
    void forgetPressPages() noexcept;
    bool anyModifierHeld() const noexcept { return storeHeld || copyHeld || clearHeld || queueHeld; }
    bool controlPageVisible() const noexcept { return grid.width >= 16 || controlPageShown; }
    int noteOfKey (int x, int y) const noexcept;

    // Drawing (message thread, inside grid batches).
    void led (int x, int y, int level);
    void closeBatch();
    void drawFaderPage (int type, int density, int stepCount, int root, int playStep, bool slowBlink, bool shaded);
    void drawFaderRow (int pair, int value, bool shaded);
    void drawStepCountAndRoot (bool slowBlink, int playStep, bool shaded);
    void drawKeyboard (int stepCount, int velocityClass, int gateClass, int octaveIndex, bool shaded);
    void drawControlPage (bool shaded, bool slowBlink);
    void drawSlotRows (bool slowBlink, bool shaded);
    void drawShiftKey (bool slowBlink, bool shaded);
    void drawStepRows (int stepCount, int playStep, bool slowBlink, bool shaded, bool perTick);
    void drawKeyboardHighlights (int root, bool slowBlink, bool shaded, bool onlyHighlighted);
    void drawSlotKey (int slot, int bank, bool slowBlink, bool shaded);
    void drawCopyAndFlash (bool slowBlink, bool shaded);
    void drawDirectionKeys (bool shaded);
    void drawFace (double radius, bool blinkOn, bool shaded);
    void drawHeldStepBlinks (bool shaded);
    int shownBank() const;
    int playMarker (int playStep, int stepCount) const;

    int lastType = -1, lastDensity = -1, lastStepCount = -1, lastRoot = -1;
    bool stepPulse = true;
    int tick = 0;
    std::vector<int> lastPitchClasses;
    int lastRandomizeMask = -1, lastMuteMask = -1;
    bool lastCounterpoint = false;
    int rootKeyX = -1, rootKeyY = -1;
    int heldStep = -1;
    int pressedStep = -1;
    double pressedStepTime = 0;
    bool controlPageShown = false;
    int pageOffsetX = 0;
    int currentBank = 0;
    bool storeHeld = false, copyHeld = false, clearHeld = false, queueHeld = false;
    int queuedCount = 0;
    bool queueModeOn = false;
    bool shiftHeld = false;
    bool transposeUpDown = false, transposeDownDown = false, backwardDown = false, forwardDown = false,
         swingUpDown = false, swingDownDown = false, offsetUpDown = false, offsetDownDown = false,
         accentUpDown = false, accentDownDown = false, gateUpDown = false, gateDownDown = false;
    int copySourceX = -1, copySourceY = -1;
    int flashX = -1, flashY = -1;
    int flashLength = 0, flashCount = 0;
    int lastActiveBank = -1, lastActiveSlot = -1;
    int lastSlotChangeCount = -1;
    bool generationAnimating = false;
    int generationFrame = 0;
    int lastGenerationCount = 0;
    bool firstConnectDone = false;
    bool introRunning = false;
    int introFrame = 0;
    double recordPressTime = 0;
    bool recordHoldDone = false;
    bool fastBlink = false, beatFirstHalf = false;
    int lastRecorderState = -1;
    int heldVelocity = -1, heldGate = -1, heldOctave = -1, heldPitchClass = -1;

    /** While set, page drawing goes into this 8 x 8 page instead of the grid. */
    int (*pageBuffer)[8] = nullptr;
    /** The size the pages were last drawn for; a change while connected redraws from blank. */
    int drawnWidth = 0, drawnHeight = 0;
    /** Notes that a keyboard key started, by key (row 6 or 7, column), so its release always
        ends the note whatever page or mode is current by then. */
    int soundingNote[2][8] { { -1, -1, -1, -1, -1, -1, -1, -1 }, { -1, -1, -1, -1, -1, -1, -1, -1 } };
    /** A shift press that switched the alternate page on, so its release always switches it off. */
    bool shiftSetAltPage = false;
    /** 8-column grids: the page that took each key's press (0 the fader page, 1 the control page,
        -1 no press), by row and column, so that the key's release goes to the same page whichever
        page shows by then: a step key, shift or a modifier released after a page flip ends what
        its press began. */
    signed char pressPage[8][8] {};

    /** How long a step key or the record key must stay down to count as held. */
    static constexpr double stepHoldMs = 400.0;
    static constexpr double recordHoldMs = 600.0;

    static constexpr int blackKeyNotes[8] { -1, 1, 3, -1, 6, 8, 10, -1 };
    static constexpr int whiteKeyNotes[8] { 0, 2, 4, 5, 7, 9, 11, -1 };

    JUCE_DECLARE_NON_COPYABLE (MonomeController)
};
