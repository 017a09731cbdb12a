#pragma once

#include "core/Relaxed.h"

#include <cstdint>
#include <initializer_list>

/** Sixteen rows of sixteen steps for each of the four step lanes. A note cell holds a pitch
    class 0..11 or 12 for the root; velocity holds the accent class (0 rest, 1 soft, 2 accent);
    gate the gate class 1..3; octave -1..2. The audio thread, the editor and the surfaces all
    read and write cells without a lock, so each cell is a relaxed atomic. */
struct PatternBank
{
    using Row = Relaxed<int32_t>[16];

    Relaxed<int32_t> notes[16][16];
    Relaxed<int32_t> velocity[16][16];
    Relaxed<int32_t> gate[16][16];
    Relaxed<int32_t> octave[16][16];

    void clear() noexcept
    {
        for (auto* lane : { notes, velocity, gate, octave })
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    lane[r][c] = 0;
    }
};
