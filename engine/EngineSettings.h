#pragma once

// The engine's view of the parameters: the raw value pointers it reads them through, its own
// integer and boolean copy of them, the modulation matrix's indices and the live override slots.

#include "core/Relaxed.h"

#include <atomic>
#include <cstdint>

/** The ten modulation targets, in the order of the "mod" + target parameter IDs. */
struct ModTarget
{
    enum : int { Type, Density, Steps, Offset, Accent, Gate, Root, Scale, Weight, HarmDens, count };
};

/** The four modulation sources: the two LFOs, polyphonic aftertouch and note-on velocity. */
struct ModSource
{
    enum : int { Lfo1, Lfo2, Aftertouch, Velocity, count };
};

/** The choices of "mode", "clockMode" and "direction" as the engine reads them. */
struct EngineMode
{
    enum : int { Algo = 0, Arp = 1, Bass = 2, Counterpoint = 3 };
};

struct ClockMode
{
    enum : int { Pattern = 0, Song = 1, Lfo1 = 2, Gate = 3 };
};

struct StepDirection
{
    enum : int { Forward = 0, Backward = 1, Pendulum = 2 };
};

/** The raw value of every parameter the engine reads while it runs, as the parameter tree
    hands it out (the value in the parameter's own range, not normalised). Looking a parameter
    up by its ID costs a string hash and may allocate, so the lookups happen once, up front. */
struct ParameterCache
{
    using Value = std::atomic<float>*;

    Value type = nullptr, density = nullptr, weight = nullptr, cpView = nullptr, harmDensity = nullptr;
    Value tieMode = nullptr, slideCc = nullptr, slideCcNum = nullptr, midiOutChannel = nullptr;
    Value beatDivision = nullptr, octaveLow = nullptr, octaveHigh = nullptr, rootNote = nullptr;
    Value accent = nullptr, gate = nullptr, stepCount = nullptr, polymeterReset = nullptr, offset = nullptr;
    Value transpose = nullptr, swing = nullptr, direction = nullptr, midiInputEnabled = nullptr;
    Value mode = nullptr, scale = nullptr, scaleEnabled = nullptr, clockMode = nullptr, lfoStepMode = nullptr;
    Value randomizeNotes = nullptr, randomizeVel = nullptr, randomizeGate = nullptr, randomizeOctave = nullptr;
    Value randomizeCpQuirn = nullptr, randomizeCpChords = nullptr, randomizeCpBass = nullptr;
    Value generate = nullptr;
    Value surfaceType = nullptr, gridRotation = nullptr, gridVariBright = nullptr, gridBgLevel = nullptr;
    Value midiOutIndex = nullptr, surfaceDevIndex = nullptr, surfaceConnect = nullptr;
    Value cpChan[4] {}, cpTrans[4] {}, cpMute[4] {};
    Value lfoWave[2] {}, lfoSync[2] {}, lfoDepth[2] {}, lfoDiv[2] {}, lfoRateHz[2] {}, lfoRetrig[2] {}, lfoShape[2] {};
    Value stepJitter = nullptr, autoGen = nullptr, autoGenDiv = nullptr;
};

/** The engine's copy of the parameter values, refreshed by syncParameters at the start of every
    block. Integer parameters are truncated, switches are "above one half". The defaults equal
    the parameter defaults, so a copy that was never synchronised describes the default set.
    While a block runs, accent, gate, offset, scale and (in Algo mode) rootNote hold the block's
    effective values instead. Every field is shared between threads without a lock. */
struct EngineSettings
{
    Relaxed<int32_t> rootNote { 0 };
    Relaxed<int32_t> type { 11 };
    Relaxed<int32_t> density { 14 };
    Relaxed<int32_t> weight { 8 };

    /** The order in which the sixteen cells move from Quirn A to Quirn B as the weight grows;
        not a parameter (counterpoint generation reshuffles it). */
    Relaxed<int32_t> weightOrder[16];

    Relaxed<int32_t> accent { 50 };
    Relaxed<int32_t> gate { 100 };
    Relaxed<bool> tieMode { false };
    Relaxed<bool> slideCc { false };
    Relaxed<int32_t> slideCcNum { 102 };
    Relaxed<int32_t> midiOutChannel { 1 };
    Relaxed<int32_t> beatDivision { 4 };
    Relaxed<int32_t> octaveLow { -1 };
    Relaxed<int32_t> octaveHigh { 2 };
    Relaxed<int32_t> stepCount { 16 };
    Relaxed<int32_t> offset { 0 };
    Relaxed<int32_t> transpose { 0 };
    Relaxed<int32_t> swing { 0 };
    Relaxed<int32_t> polymeterReset { 0 };
    Relaxed<int32_t> direction { 0 };
    Relaxed<bool> midiInputEnabled { false };
    Relaxed<int32_t> mode { 0 };
    Relaxed<int32_t> scale { 0 };
    Relaxed<bool> scaleEnabled { false };
    Relaxed<int32_t> clockMode { 0 };
    Relaxed<int32_t> lfoStepMode { 0 };
    Relaxed<bool> randomizeNotes { true };
    Relaxed<bool> randomizeVel { true };
    Relaxed<bool> randomizeGate { true };
    Relaxed<bool> randomizeOctave { true };
    Relaxed<bool> randomizeCpQuirn { true };
    Relaxed<bool> randomizeCpChords { true };
    Relaxed<bool> randomizeCpBass { true };
    Relaxed<int32_t> cpView { 0 };
    Relaxed<int32_t> harmDensity { 16 };

    EngineSettings() noexcept
    {
        for (int i = 0; i < 16; ++i)
            weightOrder[i] = i;
    }
};

/** Values a live performance puts in place of parameters. A slot holds -1 when it is not set;
    0 or more replaces both the parameter and its modulation in the matching effective value. */
struct LiveOverrides
{
    enum Slot : int { type, density, harmDensity, weight, root, stepCount, accent, gate, numSlots };

    std::atomic<int32_t> slots[numSlots] { { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 } };

    /** The slots as they stood when playback last stopped. The processor's timer writes the
        ones at 0 or more into their parameters, so the sound stays where the performance left
        it; isLatched asks it to, and is raised only after all eight copies are written. */
    std::atomic<int32_t> latched[numSlots] { { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 }, { -1 } };
    std::atomic<bool> isLatched { false };

    /** The parameter each slot stands in for, in slot order. */
    static constexpr const char* parameterIds[numSlots] = {
        "type", "density", "harmDensity", "weight", "rootNote", "stepCount", "accent", "gate"
    };

    int32_t get (Slot s) const noexcept { return slots[s].load (std::memory_order_relaxed); }
};
