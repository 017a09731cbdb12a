// Chord detection: the root of a set of notes, scored against a table of chord shapes, with the
// lowest note, doublings, the fifth and the third as tie-breaking evidence.
//
// The engine calls it on the audio thread during generations, so the detector works on fixed
// arrays; the std::vector form for snapshots and tests only wraps it.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
using quirn::pitchClassOf;

struct ChordShape
{
    int size;
    int intervals[6];
    int weight;
};

// In table order: the order decides between shapes that fit equally well.
const ChordShape chordShapes[] = {
    { 3, { 0, 4, 7 }, 25 },            // major
    { 3, { 0, 3, 7 }, 25 },            // minor
    { 3, { 0, 3, 6 }, 25 },            // diminished
    { 3, { 0, 4, 8 }, 25 },            // augmented
    { 3, { 0, 5, 7 }, 20 },            // suspended fourth
    { 3, { 0, 2, 7 }, 20 },            // suspended second
    { 4, { 0, 4, 7, 11 }, 40 },        // major seventh
    { 4, { 0, 4, 7, 10 }, 40 },        // dominant seventh
    { 4, { 0, 3, 7, 10 }, 40 },        // minor seventh
    { 4, { 0, 3, 6, 10 }, 40 },        // half-diminished
    { 4, { 0, 3, 6, 9 }, 35 },         // diminished seventh
    { 4, { 0, 4, 8, 10 }, 35 },        // augmented seventh
    { 4, { 0, 3, 7, 11 }, 38 },        // minor-major seventh
    { 4, { 0, 4, 7, 9 }, 5 },          // sixth
    { 4, { 0, 3, 7, 9 }, 5 },          // minor sixth
    { 5, { 0, 4, 7, 10, 2 }, 30 },     // ninth
    { 5, { 0, 3, 7, 10, 2 }, 30 },     // minor ninth
    { 5, { 0, 4, 7, 11, 2 }, 30 },     // major ninth
    { 6, { 0, 4, 7, 10, 2, 5 }, 28 },  // eleventh
    { 6, { 0, 4, 7, 10, 2, 9 }, 28 },  // thirteenth
    { 2, { 0, 7 }, 15 },               // fifth only
};

// How strongly a played pitch class at each interval above a candidate root speaks for it.
const int intervalWeights[12] = { 100, 5, 25, 55, 55, 20, 40, 75, 20, 25, 50, 45 };

bool shapeHolds (const ChordShape& shape, const int* intervals, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        bool found = false;
        for (int s = 0; s < shape.size && ! found; ++s)
            found = shape.intervals[s] == intervals[k];
        if (! found)
            return false;
    }
    return true;
}

/** The root of `count` notes read through note(i); the other pitch classes, lowest first, go to
    others (at most eleven) and their number to numOthers. */
template <typename NoteAt>
int detectRoot (NoteAt note, int count, int (&others)[12], int& numOthers) noexcept
{
    numOthers = 0;
    if (count <= 0)
        return 0;

    int notesOf[12] {};
    int lowest[12];
    std::fill (std::begin (lowest), std::end (lowest), INT_MAX);
    int lowestNote = INT_MAX, highestNote = INT_MIN;

    for (int i = 0; i < count; ++i)
    {
        const int n = note (i);
        const int pc = pitchClassOf (n);
        ++notesOf[pc];
        lowest[pc] = std::min (lowest[pc], n);
        lowestNote = std::min (lowestNote, n);
        highestNote = std::max (highestNote, n);
    }

    // The distinct pitch classes in the order of their lowest notes, which is the order in which
    // they first appear among the notes sorted ascending.
    int pcs[12];
    int numPcs = 0;
    for (int pc = 0; pc < 12; ++pc)
    {
        if (notesOf[pc] == 0)
            continue;
        int k = numPcs++;
        for (; k > 0 && lowest[pcs[k - 1]] > lowest[pc]; --k)
            pcs[k] = pcs[k - 1];
        pcs[k] = pc;
    }

    if (numPcs == 1)
        return pcs[0];

    bool present[12] {};
    for (int k = 0; k < numPcs; ++k)
        present[pcs[k]] = true;

    const int bassPc = pitchClassOf (lowestNote);
    const int span = highestNote - lowestNote;

    int best = -1000000;
    int root = bassPc;

    for (int r = 0; r < 12; ++r)
    {
        int score = present[r] ? 0 : -150;

        int intervals[12];
        for (int k = 0; k < numPcs; ++k)
        {
            intervals[k] = (pcs[k] - r + 12) % 12;
            score += intervalWeights[intervals[k]];
        }

        // The best-fitting shape that holds every played interval; a later shape must do
        // strictly better to replace an earlier one, and a bonus of 0 or less never counts.
        int keptBonus = 0, keptSize = 0;
        for (const auto& shape : chordShapes)
        {
            if (! shapeHolds (shape, intervals, numPcs))
                continue;

            const int bonus = shape.size == numPcs ? shape.weight + 15
                                                   : shape.weight - 5 * std::abs (shape.size - numPcs);
            if (bonus > keptBonus)
            {
                keptBonus = bonus;
                keptSize = shape.size;
            }
        }
        score += keptBonus;

        // A complete four-note (or larger) chord is strong evidence on its own.
        if (keptSize > 3 && keptSize == numPcs)
            score += (int) std::round (keptBonus * 0.5);

        if (r == bassPc)
            score += 15;

        if (present[r])
        {
            score += span > 0 ? (int) std::round ((1.0 - (double) (lowest[r] - lowestNote) / span) * 8.0) : 8;
            if (notesOf[r] > 1)
                score += 12 * (notesOf[r] - 1);
        }

        if (present[(r + 7) % 12])
            score += 12;

        if (present[(r + 4) % 12] || present[(r + 3) % 12])
            score += 8;

        bool wins = score > best;
        if (score == best)
        {
            if (r == bassPc)
                wins = true;
            else if (! present[root] && present[r])
                wins = true;
            else if (present[root] && present[r])
                wins = lowest[r] < lowest[root];
        }

        if (wins)
        {
            best = score;
            root = r;
        }
    }

    for (int k = 0; k < numPcs; ++k)
        if (pcs[k] != root)
            others[numOthers++] = pcs[k];

    return root;
}
} // namespace

int NewProjectAudioProcessor::detectChord (const NoteList& notes, NoteList& others) noexcept
{
    int found[12];
    int numFound = 0;
    const int root = detectRoot ([&notes] (int i) { return notes[i]; }, notes.size(), found, numFound);
    others.assign (found, numFound);
    return root;
}

int NewProjectAudioProcessor::detectChord (const std::vector<int>& notes, std::vector<int>& others)
{
    int found[12];
    int numFound = 0;
    const int root = detectRoot ([&notes] (int i) { return notes[(size_t) i]; }, (int) notes.size(), found, numFound);
    others.assign (found, found + numFound);
    return root;
}
