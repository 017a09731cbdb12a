#pragma once

// The 35 scales the sequencer can quantise to, in the order the "scale" parameter indexes them.
// Built once at static initialisation and never written afterwards, so any thread may read it
// without a lock.

#include <array>
#include <cstddef>
#include <vector>

namespace quirn
{

inline constexpr int numScales = 35;

/** Semitone offsets from the root for each scale: ascending, starting at 0, within 0..11.
    The order within a list matters: quantisation breaks ties in favour of the earlier tone.
    Index with 0..numScales-1 only; callers limit the index themselves. */
extern const std::array<std::vector<int>, numScales> scaleIntervalTable;

/** Display names, in the same order as scaleIntervalTable. */
extern const std::array<const char*, numScales> scaleNames;

/** The name of a scale with the index clamped to 0..numScales-1 (below 0 gives "Major",
    above gives "Messiaen 7"). */
const char* scaleNameClamped (int index) noexcept;

} // namespace quirn
