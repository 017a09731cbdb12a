#pragma once

// Small helpers shared by the selector parameters, the slot banks, the snapshot and state readers
// and the CLAP adapter: raw parameter values read as whole numbers, the limits of an LFO step
// value, the strict UTF-8 check for outside text, and a flag raised for a scope. None allocates;
// all may run on the audio thread.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

/** Well-formed UTF-8 as RFC 3629 has it: each character in its shortest form, no surrogates,
    nothing beyond U+10FFFF. The framework's own check lets overlong forms and encoded surrogates
    through, and its decoder then reads "\xC0\xAF" as "/": text from outside (a host's parameter
    text, a state block, a slot) is checked here before the framework reads it. */
inline bool isWellFormedUtf8 (const char* text, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < length;)
    {
        const uint32_t lead = s[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra;
        uint32_t code, shortest;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1f; shortest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0f; shortest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07; shortest = 0x10000; }
        else                            return false;

        if (length - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const uint32_t next = s[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }

        if (code < shortest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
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
