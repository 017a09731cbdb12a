// The scale table. Besides its shape, the lists are checked against musical facts that tie them
// together (modes of one another, symmetric scales), so a wrong offset in one list shows up
// without this file repeating the table.

#include "core/ScaleTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// Linear search by text, so the tests below name scales instead of relying on their positions. An
// unknown name marks the test as failed but still returns 0, a valid index, so the caller compares
// against the first list instead of reading out of range.
int indexOf (const char* name)
{
    for (int i = 0; i < quirn::numScales; ++i)
        if (std::strcmp (quirn::scaleNames[(size_t) i], name) == 0)
            return i;

    // The ASSERT macros return without a value and can't be used in a function returning int,
    // hence the non-fatal failure.
    ADD_FAILURE() << "no scale named " << name;
    return 0;
}

// Refers to the table's own list; a caller that wants to change the tones must copy it first.
const std::vector<int>& scale (const char* name) { return quirn::scaleIntervalTable[(size_t) indexOf (name)]; }

// The scale heard when the tone at position `degree` of `tones` is taken as the new root.
std::vector<int> modeOf (const std::vector<int>& tones, size_t degree)
{
    std::vector<int> result;

    // C++'s % keeps the sign of a negative difference, so 12 is added before the second %. Major
    // at degree 1 has root 2: tone 0 gives -2, then 10. `degree` is a zero-based position and must
    // be below tones.size().
    for (auto t : tones)
        result.push_back (((t - tones[degree]) % 12 + 12) % 12);

    // Tones below the new root wrap to the top of the octave, so they must be sorted before
    // comparing with an ascending list.
    std::sort (result.begin(), result.end());
    return result;
}

// Wraps only upwards: `semitones` must not be negative, or tones could fall below 0.
std::vector<int> transposed (const std::vector<int>& tones, int semitones)
{
    std::vector<int> result;

    for (auto t : tones)
        result.push_back ((t + semitones) % 12);

    std::sort (result.begin(), result.end());
    return result;
}

TEST (ScaleTable, ShapeOfEveryList)
{
    ASSERT_EQ (quirn::scaleIntervalTable.size(), 35u);
    ASSERT_EQ (quirn::scaleNames.size(), 35u);

    std::set<std::string> names;

    for (int i = 0; i < quirn::numScales; ++i)
    {
        const auto& tones = quirn::scaleIntervalTable[(size_t) i];
        // Fatal, because building a std::string from a null pointer is undefined.
        ASSERT_NE (quirn::scaleNames[(size_t) i], nullptr) << i;
        names.insert (quirn::scaleNames[(size_t) i]);

        // Fatal, because front() and back() below need a non-empty list.
        ASSERT_GE (tones.size(), 5u) << i;
        EXPECT_LE (tones.size(), 10u) << i;
        EXPECT_EQ (tones.front(), 0) << i;
        EXPECT_LE (tones.back(), 11) << i;
        // Finds the first neighbours where the left is not smaller, such as 4, 4 or 5, 4. With the
        // first tone 0 and the last at most 11, this keeps every tone in range and unique.
        EXPECT_TRUE (std::adjacent_find (tones.begin(), tones.end(), std::greater_equal<int>()) == tones.end())
            << "not strictly ascending: " << quirn::scaleNames[(size_t) i];
    }

    // Also fails if numScales is below 35, since the loop then collects too few names.
    EXPECT_EQ (names.size(), 35u) << "scale names must be unique";
    EXPECT_EQ (quirn::scaleIntervalTable[7].size(), 6u);
    EXPECT_EQ (quirn::scaleIntervalTable[34].size(), 10u);
}

TEST (ScaleTable, OrderOfNames)
{
    // An entry inserted or removed before the end shifts at least the last of these positions.
    const std::pair<int, const char*> cases[] = {
        { 0, "Major" }, { 7, "Whole Tone" }, { 8, "Half-whole Dim." }, { 13, "Harmonic Minor" },
        { 15, "Dorian #4" }, { 17, "Melodic Minor" }, { 21, "8-Tone Spanish" }, { 25, "In-Sen" },
        { 30, "Messiaen 3" }, { 34, "Messiaen 7" },
    };

    for (auto& [index, name] : cases)
        EXPECT_STREQ (quirn::scaleNames[(size_t) index], name);
}

TEST (ScaleTable, NameLookupClamps)
{
    // Covers both ends, the first index beyond each, and the int extremes, where arithmetic done
    // before clamping could overflow.
    const std::pair<int, const char*> cases[] = {
        { INT_MIN, "Major" }, { -1, "Major" }, { 0, "Major" }, { 17, "Melodic Minor" },
        { 34, "Messiaen 7" }, { 35, "Messiaen 7" }, { INT_MAX, "Messiaen 7" },
    };

    for (auto& [index, name] : cases)
        EXPECT_STREQ (quirn::scaleNameClamped (index), name) << index;
}

TEST (ScaleTable, AnchorLists)
{
    // Literal lists are needed because the relation tests only compare lists with each other.
    // Every parent scale used in ModesOfOneAnother is pinned here.
    const std::pair<const char*, std::vector<int>> cases[] = {
        { "Major",            { 0, 2, 4, 5, 7, 9, 11 } },
        { "Harmonic Minor",   { 0, 2, 3, 5, 7, 8, 11 } },
        { "Melodic Minor",    { 0, 2, 3, 5, 7, 9, 11 } },
        { "Harmonic Major",   { 0, 2, 4, 5, 7, 8, 11 } },
        { "Major Pentatonic", { 0, 2, 4, 7, 9 } },
        { "Half-whole Dim.",  { 0, 1, 3, 4, 6, 7, 9, 10 } },
        { "8-Tone Spanish",   { 0, 1, 3, 4, 5, 6, 8, 10 } },
        { "Bhairav",          { 0, 1, 4, 5, 7, 8, 11 } },
        { "Hirajoshi",        { 0, 2, 3, 7, 8 } },
        { "Kumoi",            { 0, 2, 3, 7, 9 } },
        { "Pelog Selisir",    { 0, 1, 3, 7, 8 } },
        { "Messiaen 3",       { 0, 2, 3, 4, 6, 7, 8, 10, 11 } },
        { "Messiaen 4",       { 0, 1, 2, 5, 6, 7, 8, 11 } },
        { "Messiaen 5",       { 0, 1, 5, 6, 7, 11 } },
        { "Messiaen 6",       { 0, 2, 4, 5, 6, 8, 10, 11 } },
        { "Messiaen 7",       { 0, 1, 2, 3, 5, 6, 7, 8, 9, 11 } },
    };

    for (auto& [name, tones] : cases)
        EXPECT_EQ (scale (name), tones) << name;
}

TEST (ScaleTable, ModesOfOneAnother)
{
    // `degree` counts from zero: Harmonic Minor at 3 starts on tone 5 and gives 0, 2, 3, 6, 7, 9,
    // 10.
    struct Case { const char* parent; size_t degree; const char* mode; };
    const Case cases[] = {
        { "Major",            1, "Dorian" },
        { "Major",            2, "Phrygian" },
        { "Major",            3, "Lydian" },
        { "Major",            4, "Mixolydian" },
        { "Major",            5, "Minor" },
        { "Major",            6, "Locrian" },
        { "Harmonic Minor",   3, "Dorian #4" },
        { "Harmonic Minor",   4, "Phrygian Dominant" },
        { "Melodic Minor",    2, "Lydian Augmented" },
        { "Melodic Minor",    3, "Lydian Dominant" },
        { "Melodic Minor",    6, "Super Locrian" },
        { "Major Pentatonic", 4, "Minor Pentatonic" },
        { "Half-whole Dim.",  1, "Whole-half Dim." },
        { "Bhairav",          3, "Hungarian Minor" },
        { "Hirajoshi",        1, "Iwato" },
        { "Hirajoshi",        3, "Pelog Tembung" },
        { "Kumoi",            1, "In-Sen" },
    };

    for (auto& c : cases)
        EXPECT_EQ (modeOf (scale (c.parent), c.degree), scale (c.mode)) << c.mode << " from " << c.parent;
}

TEST (ScaleTable, SymmetricScalesRepeatUnderTheirInterval)
{
    // Each interval maps the scale onto itself: Messiaen 5 moved by 6 becomes 6, 7, 11, 0, 1, 5,
    // the same tones once sorted.
    const std::pair<const char*, int> cases[] = {
        { "Whole Tone", 2 },      { "Half-whole Dim.", 3 }, { "Whole-half Dim.", 3 }, { "Messiaen 3", 4 },
        { "Messiaen 4", 6 },      { "Messiaen 5", 6 },      { "Messiaen 6", 6 },      { "Messiaen 7", 6 },
    };

    for (auto& [name, interval] : cases)
        EXPECT_EQ (transposed (scale (name), interval), scale (name)) << name;

    // All twelve semitones would also repeat every 2, so the size settles which it is.
    EXPECT_EQ (scale ("Whole Tone").size(), 6u);
}

TEST (ScaleTable, MinorBluesIsThePentatonicWithTheBlueNote)
{
    // `auto` drops the const reference and copies, so the table stays unchanged.
    auto withBlueNote = scale ("Minor Pentatonic");
    withBlueNote.push_back (6);
    std::sort (withBlueNote.begin(), withBlueNote.end());

    EXPECT_EQ (scale ("Minor Blues"), withBlueNote);
}

} // namespace
