// The chord detector: the root and the other pitch classes of played notes, in both forms (the
// engine's fixed lists and the std::vector one that snapshots use).

#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct ChordCase
{
    const char* what;
    std::vector<int> notes;
    int root;
    std::vector<int> others;   // lowest first
};

const ChordCase chordCases[] = {
    { "C major",                         { 60, 64, 67 },         0,  { 4, 7 } },
    { "C major, first inversion",        { 64, 67, 72 },         0,  { 4, 7 } },
    { "C major, second inversion",       { 67, 72, 76 },         0,  { 7, 4 } },
    { "notes in any order",              { 76, 67, 72 },         0,  { 7, 4 } },
    { "D minor",                         { 62, 65, 69 },         2,  { 5, 9 } },
    { "D minor, first inversion",        { 65, 69, 74 },         2,  { 5, 9 } },
    { "A minor",                         { 57, 60, 64 },         9,  { 0, 4 } },
    { "C major seventh",                 { 60, 64, 67, 71 },     0,  { 4, 7, 11 } },
    { "G dominant seventh",              { 55, 59, 62, 65 },     7,  { 11, 2, 5 } },
    { "D minor seventh",                 { 62, 65, 69, 72 },     2,  { 5, 9, 0 } },
    // The same four pitch classes as D minor sixth: the complete seventh shape outweighs it.
    { "B half-diminished",               { 59, 62, 65, 69 },     11, { 2, 5, 9 } },
    { "C suspended fourth, not F sus2",  { 60, 65, 67 },         0,  { 5, 7 } },
    { "a bare fifth",                    { 60, 67 },             0,  { 7 } },
    // Symmetric chords: every candidate fits the shape; the bass decides.
    { "augmented triad",                 { 60, 64, 68 },         0,  { 4, 8 } },
    { "diminished seventh",              { 63, 66, 69, 72 },     3,  { 6, 9, 0 } },
    { "the default input chord",         { 49, 60, 65, 70 },     10, { 1, 0, 5 } },
    { "one note",                        { 67 },                 7,  {} },
    { "one pitch class in three octaves", { 43, 55, 67 },        7,  {} },
    { "a repeated note",                 { 62, 62 },             2,  {} },
    { "no notes",                        {},                     0,  {} },
    // Ties: 6 and 9 score the same; 9 is the bass note.
    { "a tie goes to the bass note",     { 69, 76, 90 },         9,  { 4, 6 } },
    // 0 and 4 score the same and both are played; E lies lower than C.
    { "a tie between played notes goes to the lower one", { 47, 52, 59, 66, 72, 88 }, 4, { 11, 6, 0 } },
    // The default chord's pitch classes read as notes: the same root as the chord itself.
    { "pitch classes as notes (an Arp list)", { 1, 0, 5, 10 },   10, { 0, 1, 5 } },
};

TEST (ChordDetection, RootsAndOtherPitchClasses)
{
    for (const auto& c : chordCases)
    {
        SCOPED_TRACE (c.what);

        std::vector<int> others { 99, 98 };   // emptied first
        EXPECT_EQ (NewProjectAudioProcessor::detectChord (c.notes, others), c.root);
        EXPECT_EQ (others, c.others);

        const NoteList notes (c.notes);
        NoteList fixedOthers { 99 };
        EXPECT_EQ (NewProjectAudioProcessor::detectChord (notes, fixedOthers), c.root);
        EXPECT_EQ (fixedOthers, c.others);
    }
}

TEST (ChordDetection, TranspositionMovesTheRootWithTheChord)
{
    // Each chord of the table, moved up by k semitones, has its root and its other pitch
    // classes moved by k as well: nothing in the detector favours a key.
    for (const auto& c : chordCases)
    {
        if (c.notes.empty())
            continue;

        for (int k = 1; k < 12; ++k)
        {
            SCOPED_TRACE (std::string (c.what) + " up " + std::to_string (k));
            std::vector<int> moved;
            for (int n : c.notes)
                moved.push_back (n + k);

            std::vector<int> expectedOthers;
            for (int pc : c.others)
                expectedOthers.push_back ((pc + k) % 12);

            std::vector<int> others;
            EXPECT_EQ (NewProjectAudioProcessor::detectChord (moved, others), (c.root + k) % 12);
            EXPECT_EQ (others, expectedOthers);
        }
    }
}
} // namespace
