#pragma once

// Beat divisions, the LFO wave shapes and the host transport as one block sees it.

#include <cstdint>
#include <random>

/** The LFO waves, in the order of the "lfo1Wave" / "lfo2Wave" choices. */
struct LfoWave
{
    enum : int { Sine, RampUp, RampDown, Triangle, Square, Random, Drunk, Sequencer, count };
};

namespace quirn
{
/** Step lengths in beats (quarter notes) of the 24 division choices shared by "beatDivision",
    "autoGenDiv" and the LFO divisions. The thirds are kept as the seven-digit decimals that the
    MIDI file writer's tick arithmetic expects, not as exact thirds. */
inline constexpr double beatDivisionTable[24] = {
    0.0625, 0.0833333, 0.125, 0.1666667, 0.25, 0.3333333, 0.5, 0.6666667,
    0.75, 1.0, 1.25, 1.3333333, 1.5, 2.0, 3.0, 4.0,
    6.0, 8.0, 12.0, 16.0, 24.0, 32.0, 64.0, 128.0
};

/** The length in beats of a division index read from a parameter: truncated, clamped to 0..23. */
double divisionBeats (float rawIndex) noexcept;

/** How many of the sixteen table steps the Sequencer wave cycles through for a shape of
    -100..100: 1 at -100, 9 at 0, 16 at 100. */
int sequencerStepCount (float shape) noexcept;

/** The Sequencer step that a phase 0..1 falls on when the cycle is cut into `steps` parts. */
int sequencerStepAt (double phase, int steps) noexcept;

/** The value -1..1 of one of the deterministic waves (Sine to Square) at phase p, after the
    shape has bent the phase: |shape| above 0.5 raises p to the power 8^(shape / 100). Random,
    Drunk and Sequencer hold state elsewhere; for them (and unknown waves) this gives 0. */
float shapedWaveValue (int wave, double phase, float shape) noexcept;

/** A uniform draw in [-1, 1) from one 32-bit output of the engine's generator, in single
    precision (a draw that rounds up to 1 is kept just below it). */
float drawBipolar (std::mt19937& rng) noexcept;

/** The same draw scaled to [-0.5, 0.5). */
float drawHalfBipolar (std::mt19937& rng) noexcept;

/** Moves a phase into 0 <= phase < 1 and reports whether it passed 1 on the way. The work does
    not depend on how far the phase ran, so a wild tempo cannot stall the audio thread. */
bool wrapPhase (double& phase) noexcept;
} // namespace quirn

/** One step of the LFO 1 clock's step list: where it starts and how long it lasts, in beats from
    the list start, and the step it plays after the direction rule. */
struct FreeClockStep
{
    double startBeat = 0.0;
    double lengthBeats = 0.0;
    int32_t step = 0;
};

/** What the host's play head told one block. */
struct BlockTransport
{
    bool hasPosition = false;     // there was a play head and it gave a position
    bool isPlaying = false;
    bool hasBpm = false;
    double bpm = 120.0;
    bool hasPpq = false;          // the position carries a value in quarter notes
    double ppq = 0.0;
    bool hasTimeSignature = false;
    int numerator = 4, denominator = 4;
    bool hasLastBarStart = false;
    double lastBarStart = 0.0;

    /** The tempo to run at: the host's, or 120 bpm when it gives none. */
    double tempo() const noexcept { return hasBpm ? bpm : 120.0; }

    /** The position in quarter notes, or 0 when the host gives none. */
    double position() const noexcept { return hasPpq ? ppq : 0.0; }
};
