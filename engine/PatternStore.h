#pragma once

// The counterpoint voice blocks and the note arithmetic that every voice shares: quantising a
// pitch class to a scale and placing an octave value within the octave range.

#include "engine/PatternBank.h"

#include <atomic>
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

/** Which pattern the step accessors address: the lead pattern, one counterpoint voice block, or
    the Quirn voice, whose cells lie in Quirn A or Quirn B by the weight rule. Every reader and
    writer of cells passes its own view, so what one of them looks at never steers another (the
    lead's playback least of all). */
struct EditView
{
    bool quirnVoice = false;
    int32_t voice = -1;     // -1 the lead pattern, else a voice block index (0 with quirnVoice)

    static constexpr EditView lead() noexcept { return {}; }
    static constexpr EditView quirn() noexcept { return { true, CounterpointVoice::QuirnA }; }
    static constexpr EditView ofVoice (int voiceBlock) noexcept { return { false, voiceBlock }; }

    bool operator== (const EditView& other) const noexcept
    {
        return quirnVoice == other.quirnVoice && voice == other.voice;
    }
    bool operator!= (const EditView& other) const noexcept { return ! operator== (other); }
};

/** The view the surfaces and the host's step selectors work in, shared between threads as one
    word, so no reader ever sees the flag of one view with the voice of another. */
class SharedEditView
{
public:
    EditView load() const noexcept { return unpack (word.load (std::memory_order_relaxed)); }
    void store (EditView view) noexcept { word.store (pack (view), std::memory_order_relaxed); }

private:
    // -1 the lead, 0..3 a voice block, 4 the Quirn voice; anything else reads as the lead.
    static constexpr int32_t quirnWord = CounterpointVoice::count;

    static int32_t pack (EditView view) noexcept
    {
        if (view.quirnVoice)
            return quirnWord;
        return view.voice >= 0 && view.voice < CounterpointVoice::count ? view.voice : -1;
    }

    static EditView unpack (int32_t w) noexcept
    {
        if (w == quirnWord)
            return EditView::quirn();
        return w >= 0 && w < CounterpointVoice::count ? EditView::ofVoice (w) : EditView::lead();
    }

    std::atomic<int32_t> word { -1 };
};

namespace quirn
{
/** The tone of scale scaleIndex built on root that lies nearest to pitch class pitchClass,
    measured round the circle of twelve; a tie goes to the tone earlier in the scale's list.
    The scale index is clamped to the table; an empty scale gives 0. */
int nearestScaleTone (int pitchClass, int root, int scaleIndex) noexcept;

/** The gate a gate class plays, as the three-way choice the selectors and the surfaces show:
    0 short (class 1), 2 long (class 3), and 1 medium for class 2 and for any other value (0 in
    rows no generation or edit has written yet). Playback, the read-backs and the surfaces all
    go through this, so they cannot disagree on such a cell. */
inline int gateChoiceOfClass (int gateClass) noexcept
{
    return gateClass == 1 ? 0 : (gateClass == 3 ? 2 : 1);
}

/** The length factor of a gate class: a quarter, half or whole of the gate for short, medium
    and long. */
inline double gateFactorOfClass (int gateClass) noexcept
{
    static constexpr double factors[] = { 0.25, 0.5, 1.0 };
    return factors[gateChoiceOfClass (gateClass)];
}

/** The octave that a stored octave value (-1..2) plays in, spread evenly over the range between
    the two bounds (in either order): -1 gives the lower bound, 2 the upper. */
int octaveInRange (int storedOctave, int boundA, int boundB) noexcept;
} // namespace quirn
