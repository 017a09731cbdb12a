#pragma once

// The text format shared by snapshots and the plug-in state: comma-separated integer lists,
// 16 x 16 tables written row by row, and readers that never trust the text they are given.
// Every number read from a document is parsed without overflow and limited to the range its
// reader expects, because pattern cells and table entries end up as array indices.

#include "core/Relaxed.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace juce
{
class RangedAudioParameter;
}

namespace quirn::format
{
/** A value range a reader clamps to. */
struct Range
{
    int lo, hi;
    int clamp (int v) const noexcept { return juce::jlimit (lo, hi, v); }
};

// The ranges of the stored cells and tables.
inline constexpr Range noteRange { 0, 12 };        // pitch class 0..11, 12 the root
inline constexpr Range velocityRange { 0, 2 };     // rest, soft, accent
inline constexpr Range gateRange { 0, 3 };         // 1..3; 0 is what an untouched row holds
inline constexpr Range octaveRange { -1, 2 };
inline constexpr Range harmRankRange { -1, 15 };   // -1 never plays
inline constexpr Range manualAccentRange { 0, 2 }; // none, forced on, muted
inline constexpr Range stepRange { 0, 15 };
inline constexpr Range chordTransposeRange { -24, 24 };
inline constexpr Range channelRange { 1, 16 };
inline constexpr Range outputTransposeRange { -36, 36 };
inline constexpr Range pitchClassRange { 0, 11 };
inline constexpr Range midiNoteRange { 0, 127 };

/** The most entries a free-length note list (input notes, a voice's chord) keeps. */
inline constexpr int maxNoteListLength = 128;

// Numbers in a document are read with quirn::leadingInt and quirn::leadingDouble, the readers
// of parameter texts: no overflow, whatever the text holds.

/** A property value as a number: `fallback` when it is void, a text read with leadingDouble. */
double toDouble (const juce::var& value, double fallback);

/** A loaded parameter value as the parameter tree may take it: within the parameter's range. The
    tree keeps whatever it is given and the next save writes it again, while the parameter itself
    clamps, so an out-of-range value would otherwise live on in every save. `value` is finite. */
double parameterValueInRange (const juce::RangedAudioParameter& parameter, double value);

/** An integer attribute read with leadingInt; `fallback` when the attribute is missing. */
int intAttribute (const juce::XmlElement& element, const juce::Identifier& name, int fallback);

/** A double attribute; `fallback` when it is missing or not a finite number. */
double doubleAttribute (const juce::XmlElement& element, const juce::Identifier& name, double fallback);

/** Calls `visit (index, token)` for the comma-separated tokens of `text`, in order, for at most
    `maxTokens` of them; returns how many it visited. An empty text has no tokens; "1,,2" has
    three, the middle one empty. */
template <typename Visit>
int forEachToken (const juce::String& text, int maxTokens, Visit&& visit)
{
    if (text.isEmpty() || maxTokens <= 0)
        return 0;

    int count = 0;
    auto start = text.getCharPointer();

    for (auto p = start;; )
    {
        const auto c = *p;
        if (c == ',' || c == 0)
        {
            visit (count, juce::String (start, p));
            if (++count >= maxTokens || c == 0)
                return count;
            ++p;
            start = p;
        }
        else
        {
            ++p;
        }
    }
}

/** Fills cells 0.. of a row from an integer list, clamped; cells past the last token keep
    their values. */
void readRow (const juce::String& text, Relaxed<int32_t> (&row)[16], Range range);

/** Fills a 16 x 16 table row by row from a list of up to 256 integers, clamped; cells past the
    last token keep their values. */
void parseStepCsv (const juce::String& text, Relaxed<int32_t> (&table)[16][16], Range range);

/** The integers of a free-length list, blank tokens skipped, each clamped, at most
    maxNoteListLength of them. */
std::vector<int> readNoteList (const juce::String& text, Range range);

/** Integer lists as written: decimal values joined by "," without spaces. */
juce::String joinRow (const Relaxed<int32_t> (&row)[16]);
juce::String joinTable (const Relaxed<int32_t> (&table)[16][16]);
juce::String joinList (const std::vector<int>& values);

/** True when the text is well-formed UTF-8 (quirn::isWellFormedUtf8). The framework's string and
    XML code steps over multi-byte sequences by their first byte alone, so a broken sequence makes
    it read past the end of the text, and it decodes overlong forms as plain characters; such
    text must not reach it. */
bool isValidUtf8 (const juce::String& text);

/** True when the framework's XML parser may be given the text: valid UTF-8, elements nested no
    deeper than any document of ours could (the parser recurses once per level, so a hostile
    document could exhaust the stack), and nothing the parser would never finish (see the
    definition). */
bool isSafeToParse (const juce::String& text);

/** Parses an XML document that isSafeToParse; null for any other text and for text that is not
    XML. */
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text);

/** The writer and reader of the four lead-pattern lanes ("patterns", "velocityPatterns",
    "gatePatterns", "octavePatterns"), shared by the state and the snapshot. */
struct PatternLanes
{
    Relaxed<int32_t> (&notes)[16][16];
    Relaxed<int32_t> (&velocity)[16][16];
    Relaxed<int32_t> (&gate)[16][16];
    Relaxed<int32_t> (&octave)[16][16];
};

void writePatternLanes (juce::XmlElement& parent, const PatternLanes& lanes);
void readPatternLanes (const juce::XmlElement& parent, const PatternLanes& lanes);

/** The two LFO step tables as "lfoSteps" with two "lfo" children. */
void writeLfoSteps (juce::XmlElement& parent, const std::atomic<float> (&table)[2][16]);
void readLfoSteps (const juce::XmlElement& parent, std::atomic<float> (&table)[2][16]);
} // namespace quirn::format
