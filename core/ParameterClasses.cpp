/*
 * Turns parameter values into the text a host displays, and typed text back into normalised values
 * from 0 to 1. Going out, a normalised value is clamped, mapped through the parameter's range,
 * rounded to a whole number in the two integer classes, worded by an optional converter and cut to
 * the host's length. Coming back, the integer classes first look for a value whose own text
 * matches and only then read a number, while the float class reads a number straight away. The
 * parsing helpers saturate instead of overflowing, so odd text still ends inside the range. The
 * functions at the end have the signatures the classes' converters take.
 */
#include "core/ParameterClasses.h"

#include "core/ScaleTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quirn
{

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3; values beyond the int range stop at
// its ends.
int nearestInt (double value) noexcept
{
    // Not-a-number fails every comparison, so it would pass through the clamp below, and
    // converting it to int is undefined.
    if (std::isnan (value))
        return 0;

    // std::round takes halves away from zero; clamp before the conversion so that it is defined.
    const auto r = std::round (value);
    // Both int limits are exact in a double, though the upper one would not be in a float, so the
    // clamped value is sure to fit.
    constexpr auto lo = (double) std::numeric_limits<int>::min();
    constexpr auto hi = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lo, hi, r);
}

// Reads digits after optional whitespace and a minus sign, and stops at the first other character:
// "12 st" gives 12, "3000000000" gives 2147483647. Text without leading digits gives 0, and so
// does "+30", because a plus sign is not skipped.
int leadingInt (juce::String::CharPointerType text) noexcept
{
    auto p = text.findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    // Past 2^32 the value only saturates, so the sum can neither overflow nor wrap.
    constexpr int64_t cap = int64_t (1) << 32;
    int64_t magnitude = 0;
    for (; p.isDigit(); ++p)
        magnitude = std::min (cap, magnitude * 10 + (int64_t) (*p - '0'));

    const int64_t value = negative ? -magnitude : magnitude;
    return (int) juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

// Rewrites overlong exponents so the framework's number parser cannot overflow while adding up
// their digits: "1e-00012345678" becomes "1e-999999". Other text comes back unchanged.
juce::String boundedNumberText (const juce::String& text)
{
    // Beyond six digits every double is already out of range, which 999999 keeps (with room for
    // the framework's own count of mantissa digits past the seventeenth, added to it in an int).
    constexpr int maxExponentDigits = 6;

    juce::String bounded;
    auto copiedUpTo = text.getCharPointer();

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != 'e' && c != 'E')
            continue;

        auto digits = p;
        if (*digits == '-' || *digits == '+')
            ++digits;

        // Leading zeros add nothing to the exponent's size, so they are not counted: "1e0000005"
        // has one significant digit and stays as it is.
        auto end = digits;
        while (*end == '0')
            ++end;
        int significant = 0;
        for (; end.isDigit(); ++end)
            ++significant;

        if (significant > maxExponentDigits)
        {
            // The copy runs up to and including the sign, so a tiny number stays tiny and a huge
            // one huge.
            bounded << juce::String (copiedUpTo, digits) << juce::String::repeatedString ("9", maxExponentDigits);
            copiedUpTo = end;
        }

        p = end;
    }

    // A replacement moves this pointer at least past the "e", so finding it still at the start
    // proves that nothing was replaced.
    if (copiedUpTo == text.getCharPointer())
        return text;

    return bounded + juce::String (copiedUpTo, text.getCharPointer().findTerminatingNull());
}

double leadingDouble (const juce::String& text)
{
    return boundedNumberText (text).getDoubleValue();
}

namespace
{
    // A maximum of zero or less means no limit.
    juce::String cutToLength (const juce::String& text, int maximumLength)
    {
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    }

    float normalisedOf (const juce::NormalisableRange<float>& range, int value)
    {
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) value));
    }

    // Maps a host value onto an integer range the way both integer classes show it.
    int nearestIntegerFor (const juce::NormalisableRange<float>& range, float normalisedValue)
    {
        // Clamping comes before the mapping and rounding after it: on a linear range 0..10, 0.26
        // maps to 2.6 and shows as 3.
        const auto clamped = juce::jlimit (0.0f, 1.0f, normalisedValue);
        return nearestInt ((double) range.convertFrom0to1 (clamped));
    }
} // namespace

//==================================================================================================
TextInt::TextInt (const juce::ParameterID& id, const juce::String& name, int minValue, int maxValue,
                  int defaultValue, std::function<juce::String (int)> converter, bool isHostAutomatable)
    : juce::AudioParameterInt (id, name, minValue, maxValue, defaultValue),
      textFromValue (std::move (converter)),
      automatable (isHostAutomatable),
      numSteps (maxValue - minValue + 1)
{
}

TextInt::~TextInt() = default;

// Counts both ends of the range: -12..12 has 25 steps.
int TextInt::getNumSteps() const { return numSteps; }

bool TextInt::isDiscrete() const { return true; }

juce::String TextInt::getText (float normalisedValue, int maximumLength) const
{
    const auto v = nearestIntegerFor (getNormalisableRange(), normalisedValue);
    return cutToLength (textFromValue ? textFromValue (v) : juce::String (v), maximumLength);
}

float TextInt::getValueForText (const juce::String& text) const
{
    const auto& range = getNormalisableRange();
    const auto lo = (int) range.start;
    const auto hi = (int) range.end;

    // The converter's own texts win over numbers: "+30" is the text of 30, and a note name or a
    // scale name has no number in it at all.
    if (textFromValue)
    {
        const auto wanted = text.trim();

        // The scan runs upwards and the first match wins, so where several values share a text the
        // lowest is chosen. It may call the converter once for every value in the range, so its
        // cost grows with the range.
        for (int i = lo; i <= hi; ++i)
            if (textFromValue (i).trim().equalsIgnoreCase (wanted))
                return normalisedOf (range, i);
    }

    return normalisedOf (range, juce::jlimit (lo, hi, leadingInt (text)));
}

bool TextInt::isAutomatable() const { return automatable; }

//==================================================================================================
TextFloat::TextFloat (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                      std::function<juce::String (float)> converter, float defaultValue)
    : juce::AudioParameterFloat (id, name, std::move (range), defaultValue),
      textFromValue (std::move (converter))
{
}

TextFloat::~TextFloat() = default;

juce::String TextFloat::getText (float normalisedValue, int maximumLength) const
{
    // Neither rounded nor snapped: the converter decides how exact the text is.
    const auto v = getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));
    return cutToLength (textFromValue ? textFromValue (v) : juce::String (v, 2), maximumLength);
}

float TextFloat::getValueForText (const juce::String& text) const
{
    const auto& range = getNormalisableRange();

    // Reads the leading number and ignores what follows, so "1.5 Hz" and "40%" parse.
    auto x = (float) leadingDouble (text.trim());

    // The clamp below would hand not-a-number on to the host. As 0 it is clamped like other input,
    // so a range starting at 20 yields 20.
    if (std::isnan (x))
        x = 0.0f;

    return range.convertTo0to1 (juce::jlimit (range.start, range.end, x));
}

//==================================================================================================
TextBool::TextBool (const juce::ParameterID& id, const juce::String& name, int defaultValue,
                    std::function<juce::String (int)> converter)
    : juce::AudioParameterInt (id, name, 0, 1, defaultValue),
      textFromValue (std::move (converter))
{
}

TextBool::~TextBool() = default;

int TextBool::getNumSteps() const { return 2; }

bool TextBool::isDiscrete() const { return true; }

// The base class is an integer parameter, so the host learns that this is a switch only through
// this override.
bool TextBool::isBoolean() const { return true; }

juce::String TextBool::getText (float normalisedValue, int maximumLength) const
{
    const auto v = nearestIntegerFor (getNormalisableRange(), normalisedValue);

    if (textFromValue)
        return cutToLength (textFromValue (v), maximumLength);

    return cutToLength (v > 0 ? "on" : "off", maximumLength);
}

// Tries the converter's two texts, then the general switch words, then a leading number, where "5"
// is held to 1 and text without digits reads as 0.
float TextBool::getValueForText (const juce::String& text) const
{
    const auto& range = getNormalisableRange();
    const auto t = text.trim();

    if (textFromValue)
        for (int i = 0; i <= 1; ++i)
            if (textFromValue (i).equalsIgnoreCase (t))
                return normalisedOf (range, i);

    const int word = switchWordValue ([&t] (const char* w) { return t.equalsIgnoreCase (w); });
    // On a range of 0 to 1 the plain value and the normalised value are the same, so no conversion
    // is needed.
    if (word >= 0)
        return (float) word;

    return normalisedOf (range, juce::jlimit (0, 1, leadingInt (t)));
}

//==================================================================================================
namespace paramtext
{
    static const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::String integer (int v) { return juce::String (v); }

    juce::String signedInteger (int v) { return v > 0 ? "+" + juce::String (v) : juce::String (v); }

    // The remainder of a negative number is negative or zero in C++, so 12 is added before the
    // second one: -1 becomes 11, "B".
    juce::String noteName (int v) { return noteNames[((v % 12) + 12) % 12]; }

    juce::String voiceName (int v)
    {
        switch (v)
        {
            case 0:  return "Quirn";
            case 1:  return "Chords";
            default: return "Bass";
        }
    }

    juce::String scaleName (int v) { return scaleNameClamped (v); }

    // Quarter turns, held to 0..3: 2 reads "180 degrees" and 7 reads "270 degrees".
    juce::String degrees (int v) { return juce::String (juce::jlimit (0, 3, v) * 90) + " degrees"; }

    juce::String fixedPoly (int v) { return v <= 0 ? "Fixed" : "Poly"; }

    juce::String freeSync (int v) { return v <= 0 ? "Free" : "Sync"; }

    juce::String unmutedMuted (int v) { return v <= 0 ? "Unmuted" : "Muted"; }

    juce::String percent (float v) { return juce::String (nearestInt (v)) + "%"; }

    // Rounding comes before the sign is chosen, so 0.4 and -0.4 both read "0", with no sign.
    juce::String signedNearest (float v) { return signedInteger (nearestInt (v)); }

    // juce::String's fixed-point formatting, unlike printf, ignores the C locale a host may set.
    juce::String hertz (float v) { return juce::String (v, 2) + " Hz"; }
} // namespace paramtext

} // namespace quirn
