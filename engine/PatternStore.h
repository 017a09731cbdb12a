#pragma once

// The counterpoint voice blocks and the note arithmetic that every voice shares: quantising a
// pitch class to a scale and placing an octave value within the octave range.

#include "engine/PatternBank.h"

#include <cstdint>

/** The four counterpoint outputs, in the order of the voice blocks and of "cpChan1".."cpChan4". */
struct CounterpointVoice
{
    enum : int { QuirnA = 0, QuirnB = 1, Chords = 2, Bass = 3, count = 4 };
};

/** One counterpoint voice: the same four lanes as the lead pattern, plus the output channel,
    the voice's own root for note value 12, and the Chords view's own velocity table. */
struct VoiceBlock : PatternBank
{
    /** Output channel 1..16: the copy of the voice's channel parameter that syncParameters keeps. */
    Relaxed<int32_t> channel { 1 };

    /** The voice's own root for note value 12 when it is 0..11; any other value means the
        engine root. */
    Relaxed<int32_t> channelRoot { -1 };

    /** Velocity classes 0..2 that the Chords view shows and edits. */
    Relaxed<int32_t> chordVel[16][16];

    /** Empties the lanes and the chord velocities and forgets the voice's own root. The channel
        is left alone: it belongs to the output, not to the pattern. */
    void clear() noexcept
    {
        PatternBank::clear();
        for (auto& row : chordVel)
            for (auto& cell : row)
                cell = 0;
        channelRoot = -1;
    }
};

namespace quirn
{
/** The tone of scale scaleIndex built on root that lies nearest to pitch class pitchClass,
    measured round the circle of twelve; a tie goes to the tone earlier in the scale's list.
    The scale index is clamped to the table; an empty scale gives 0. */
int nearestScaleTone (int pitchClass, int root, int scaleIndex) noexcept;

/** The octave that a stored octave value (-1..2) plays in, spread evenly over the range between
    the two bounds (in either order): -1 gives the lower bound, 2 the upper. */
int octaveInRange (int storedOctave, int boundA, int boundB) noexcept;
} // namespace quirn
