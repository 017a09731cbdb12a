#pragma once

// Small helpers shared by the pattern generators and the voices at play. All of them run on the
// audio thread: none allocates.

#include "engine/PatternBank.h"

#include <algorithm>
#include <cstddef>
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
} // namespace quirn
