#pragma once

// Small helpers shared by the pattern generators, the voices at play and the MIDI file export,
// which must reach the same answers as playback. All of them may run on the audio thread: none
// allocates.

#include "core/PluginProcessor.h"
#include "engine/EngineSettings.h"
#include "engine/PatternBank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

namespace quirn
{
/** One draw of lo..hi from rng. Every random choice of the generators goes through here or
    std::shuffle on the same generator, so the same seed gives the same pattern. */
inline int draw (std::mt19937& rng, int lo, int hi) noexcept
{
    return std::uniform_int_distribution<int> (lo, hi) (rng);
}

inline int clampInt (int v, int lo, int hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

/** A row or cell index of a 16 x 16 pattern lane, from any int. */
inline int clampIndex (int v) noexcept
{
    return clampInt (v, 0, 15);
}

/** (a + b) mod 16 into 0..15 for any signs, with no signed overflow on the way. */
inline int wrapCell (int a, int b) noexcept
{
    return (int) (((unsigned) a + (unsigned) b) & 15u);
}

/** The pitch class 0..11 of a note, also for negative values. */
inline int pitchClassOf (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}

/** The step a running position plays in a direction: Forward counts up, Backward down, and
    Pendulum goes up and back without repeating its ends. */
inline int directionIndex (int direction, int64_t position, int count) noexcept
{
    const int c = std::max (1, count);
    const int64_t v = std::max<int64_t> (0, position);

    switch (direction)
    {
        case StepDirection::Backward:
            return c - 1 - (int) (v % c);

        case StepDirection::Pendulum:
        {
            if (c < 2)
                return 0;
            const int64_t period = 2 * (int64_t) c - 2;
            const int r = (int) (v % period);
            return r < c ? r : (int) period - r;
        }

        default:
            return (int) (v % c);
    }
}

//==================================================================================================
// A counterpoint voice's note at a cell, as getVoiceStepNote packs it: the MIDI note in the low
// 32 bits, the velocity in the high 32 bits, or NewProjectAudioProcessor::voiceRest.

inline int noteOf (int64_t result) noexcept
{
    return (int) (int32_t) (uint32_t) (result & 0xffffffffLL);
}

inline int velocityOf (int64_t result) noexcept
{
    return (int) (result >> 32);
}

inline bool isRest (int64_t result) noexcept
{
    return result == NewProjectAudioProcessor::voiceRest;
}

//==================================================================================================
// The weight rule: the weight moves the cells from Quirn A to Quirn B in the order
// EngineSettings::weightOrder keeps.

/** How many of the sixteen cells an effective weight 1..16 puts on Quirn B: 0 at weight 1, 16 at
    weight 16, never 8. */
inline int weightThreshold (int effectiveWeight) noexcept
{
    return clampInt ((int) std::round ((effectiveWeight - 1) / 15.0 * 16.0), 0, 16);
}

/** A cell's place in the weight order; a cell the order does not hold (only while another thread
    rewrites it) counts as the first. */
inline int weightRank (const Relaxed<int32_t> (&order)[16], int cell) noexcept
{
    for (int k = 0; k < 16; ++k)
        if (order[k] == cell)
            return k;
    return 0;
}

/** Writes sixteen built cells into a pattern row. */
inline void storeRow (PatternBank::Row& row, const int (&cells)[16]) noexcept
{
    for (int c = 0; c < 16; ++c)
        row[c] = cells[c];
}

/** Sets every cell of a pattern row to one value. */
inline void fillRow (PatternBank::Row& row, int value) noexcept
{
    for (auto& cell : row)
        cell = value;
}

/** Sets every cell of sixteen rows (a lane of a pattern, or a grid shaped like one). */
inline void fillLane (PatternBank::Row (&lane)[16], int value) noexcept
{
    for (auto& row : lane)
        fillRow (row, value);
}

/** The sixteen cells 0..15 in an order mixed by one std::shuffle on rng. */
inline void shuffledCellOrder (std::mt19937& rng, int (&order)[16]) noexcept
{
    for (int c = 0; c < 16; ++c)
        order[c] = c;
    std::shuffle (order, order + 16, rng);
}

/** Writes a row of `count` cells of `value` followed by other (0), other (1), ... for the rest,
    in an order mixed by one std::shuffle on rng. */
template <typename Others>
void storeShuffledRow (std::mt19937& rng, PatternBank::Row& row, int count, int value, Others other) noexcept
{
    int cells[16];
    for (int c = 0; c < count; ++c)
        cells[c] = value;
    for (int j = 0; count + j < 16; ++j)
        cells[count + j] = other (j);

    std::shuffle (cells, cells + 16, rng);
    storeRow (row, cells);
}

/** The first inactive slot of a fixed array, or nullptr when all are busy. */
template <typename Slot, std::size_t n>
Slot* firstFree (Slot (&slots)[n]) noexcept
{
    for (auto& slot : slots)
        if (! slot.active)
            return &slot;
    return nullptr;
}

//==================================================================================================
// Host positions

/** How far a host's song position may fall short of the one the last block leads to and still
    be the host's rounding rather than a loop or a relocation. Hosts carry positions on a grid
    (one real host rounds to 2/15360 beat and passes them through a 32-bit float), so a position
    a little short of the expected one is common and means nothing. The margin is 1 ms of audio
    at the block's tempo, at least 1/4096 beat (a grid step at slow tempos lasts longer than a
    millisecond), plus what a 32-bit float loses that far into the song. No loop or relocation a
    user makes is that short; it does not depend on the block size, so a host playing blocks of
    one sample gets the same margin. */
inline double hostRoundingTolerance (double beatsPerSample, double sampleRate, double position) noexcept
{
    const double oneMillisecond = beatsPerSample * sampleRate * 0.001;
    return std::max (oneMillisecond, 1.0 / 4096.0) + std::abs (position) * 0x1p-22;
}
} // namespace quirn
