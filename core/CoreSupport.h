#pragma once

// Small helpers shared by the selector parameters, the slot banks and the snapshot reader: raw
// parameter values read as whole numbers, the limits of an LFO step value, and a flag raised for
// a scope. None allocates; all may run on the audio thread.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

namespace quirn
{
/** A float (a parameter's raw value, say) as an int, truncated toward zero; not-a-number reads
    as 0, and magnitudes past a billion are held there so the conversion is always defined. */
inline int truncatedInt (float v) noexcept
{
    if (std::isnan (v))
        return 0;
    return (int) juce::jlimit (-1.0e9f, 1.0e9f, v);
}

/** roundf (halves away from zero) as an int, with the limits of truncatedInt. */
inline int roundedInt (float v) noexcept
{
    return truncatedInt (std::roundf (v));
}

/** An LFO step value as the step tables hold it: -100..100, not-a-number as 0. */
inline float lfoStepValue (float v) noexcept
{
    return std::isnan (v) ? 0.0f : juce::jlimit (-100.0f, 100.0f, v);
}

/** Raises a flag for the lifetime of the object and puts back what it found, so a scope nested
    in another one that raised the same flag does not lower it under the outer one's feet. */
class ScopedFlag
{
public:
    explicit ScopedFlag (std::atomic<bool>& flagToRaise) noexcept
        : flag (flagToRaise), previous (flagToRaise.exchange (true)) {}

    ~ScopedFlag() { flag.store (previous); }

    ScopedFlag (const ScopedFlag&) = delete;
    ScopedFlag& operator= (const ScopedFlag&) = delete;

private:
    std::atomic<bool>& flag;
    const bool previous;
};
} // namespace quirn
