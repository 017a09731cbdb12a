// Algo generation: random note, velocity, gate and octave rows for the lead pattern.
//
// Every random choice is one draw of std::uniform_int_distribution<int> or one std::shuffle over
// the processor's single generator, made in a fixed order: the same seed gives the same pattern.
// The routines run inside block processing, so they work on fixed arrays and never allocate.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <cmath>

using quirn::clampInt;
using quirn::draw;
using quirn::fillLane;
using quirn::shuffledCellOrder;
using quirn::storeRow;
using quirn::storeShuffledRow;

void NewProjectAudioProcessor::generateAlgo() noexcept
{
    // The new pattern replaces the old one at once: whatever still sounds is ended by the
    // release that block processing serves next.
    releaseNotesRequest.exchange (true);
    syncParameters();
    renewLeadRows (nullptr);
}

void NewProjectAudioProcessor::renewLeadRows (const NoteList* heldPitchClasses) noexcept
{
    const auto& e = engineSettings;

    if (e.randomizeNotes)
    {
        if (heldPitchClasses != nullptr)
            generateNotesFromHeld (*heldPitchClasses);
        else
            generateNotes();
    }

    randomizeRhythmRows();

    // Tied gates follow the notes and velocities, so they are rebuilt even when the gate rows
    // were not renewed.
    if (e.tieMode)
        generateTieGates();
}

void NewProjectAudioProcessor::randomizeRhythmRows() noexcept
{
    const auto& e = engineSettings;

    if (e.randomizeVel)
        randomizeVelocityRows();
    if (e.randomizeGate)
        randomizeGateRows();
    if (e.randomizeOctave)
        randomizeOctaveRows();
}

void NewProjectAudioProcessor::generateNotes() noexcept
{
    const int root = engineSettings.rootNote;

    // k other pitch classes besides the root, picked from the twelve in a shuffled order.
    const int k = draw (rng, 3, 6);

    int candidates[12];
    int numCandidates = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (pc != root)
            candidates[numCandidates++] = pc;

    std::shuffle (candidates, candidates + numCandidates, rng);

    // Row i serves "type" i + 1: the higher the type, the more root cells (12) it holds.
    for (int i = 0; i < 16; ++i)
    {
        const int base = 14 * i / 15;
        const int u = draw (rng, 0, 2);
        int rootCells = clampInt (base + u, 1, 15);

        if (i == 15)
            rootCells = draw (rng, 13, 15);

        storeShuffledRow (rng, leadPattern.notes[i], rootCells, 12,
                          [&candidates, k] (int j) { return candidates[j % k]; });
    }

    groupRepeatedNotes (leadPattern.notes);
}

void NewProjectAudioProcessor::groupRepeatedNotes (PatternBank::Row* rows) noexcept
{
    if (! engineSettings.tieMode || rows == nullptr)
        return;

    for (int r = 0; r < 16; ++r)
    {
        auto& row = rows[r];

        // The distinct values in order of first appearance, with their counts.
        int values[16], counts[16];
        int numValues = 0;

        for (int c = 0; c < 16; ++c)
        {
            const int v = row[c];
            int k = 0;
            while (k < numValues && values[k] != v)
                ++k;

            if (k == numValues)
            {
                values[numValues] = v;
                counts[numValues++] = 0;
            }

            ++counts[k];
        }

        // Higher rows allow longer runs.
        const int maxExtra = 6 * r / 15;

        int order[16];
        for (int k = 0; k < numValues; ++k)
            order[k] = k;
        std::shuffle (order, order + numValues, rng);

        int cells[16];
        int written = 0;

        for (int k = 0; k < numValues; ++k)
        {
            const int value = values[order[k]];
            int remaining = counts[order[k]];

            while (remaining > 0 && written < 16)
            {
                const int run = std::min (remaining, 2 + draw (rng, 0, maxExtra));
                for (int n = 0; n < run && written < 16; ++n)
                    cells[written++] = value;
                remaining -= run;
            }
        }

        // Every value keeps its count, so exactly sixteen cells were written.
        if (written == 16)
            storeRow (row, cells);
    }
}

void NewProjectAudioProcessor::randomizeVelocityRows() noexcept
{
    auto& velocity = leadPattern.velocity;
    fillLane (velocity, 0);

    int order[16];
    shuffledCellOrder (rng, order);

    // Row d sounds d + 1 cells: the cells of row d - 1 with their classes, plus order[d].
    for (int d = 0; d < 16; ++d)
    {
        velocity[d][order[d]] = draw (rng, 1, 2);

        if (d < 15)
            for (int c = 0; c < 16; ++c)
                velocity[d + 1][c] = (int32_t) velocity[d][c];
    }
}

void NewProjectAudioProcessor::randomizeGateRows() noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        // Higher rows hold more medium and long gates.
        const int mediumChance = 5 + 3 * i;
        const int longChance = (int) (30.0 * std::pow (i / 15.0, 1.2)) + 10;

        for (int c = 0; c < 16; ++c)
        {
            const int a = draw (rng, 0, 99);
            const int b = draw (rng, 0, 99);
            leadPattern.gate[i][c] = 1 + (a < mediumChance ? 1 : 0) + (b < longChance ? 1 : 0);
        }
    }
}

void NewProjectAudioProcessor::randomizeOctaveRows() noexcept
{
    for (int r = 0; r < 16; ++r)
    {
        const int chance = 20 * r / 15 + 10;

        for (int c = 0; c < 16; ++c)
        {
            const int p = draw (rng, 0, 99);
            const int q = draw (rng, 0, 99);
            const int magnitude = p < chance ? (q < chance ? 2 : 1) : (q < chance ? 1 : 0);
            const int direction = draw (rng, 0, 2) - 1;   // drawn even when the magnitude is 0

            // Two octaves down is out of range; two up stays.
            leadPattern.octave[r][c] = clampInt (magnitude * direction, -1, 2);
        }
    }
}

void NewProjectAudioProcessor::generateTieGates() noexcept
{
    for (int r = 0; r < 16; ++r)
    {
        const auto& notes = leadPattern.notes[r];
        const auto& velocity = leadPattern.velocity[r];

        int gates[16];
        for (auto& g : gates)
            g = 1;

        auto sounds = [&velocity] (int c) { return velocity[c] > 0; };

        // A cell on its own inside a longer run: mostly short, rarely long.
        auto alone = [&] (int c)
        {
            if (! sounds (c))
                return;

            if (draw (rng, 0, 99) < 65)
                gates[c] = 1;
            else
                gates[c] = draw (rng, 0, 99) >= 90 ? 3 : 2;
        };

        int s = 0;
        while (s < 16)
        {
            // A run: consecutive cells with the same note value, never wrapping past cell 15.
            int e = s;
            while (e + 1 < 16 && notes[e + 1] == notes[s])
                ++e;

            if (s == e)
            {
                if (sounds (s))
                {
                    const int d = draw (rng, 0, 99);
                    gates[s] = d < 65 ? 1 : (d <= 89 ? 2 : 3);
                }
            }
            else
            {
                int p = s;

                // A chain of long gates ties its notes into one; the cell after it is short or
                // medium, so the tie ends there.
                auto chain = [&]
                {
                    const int d1 = draw (rng, 0, 99);
                    const int d2 = draw (rng, 0, 99);
                    const int length = std::min (2 + (d1 < 40 ? 1 : 0) + (d2 < 20 ? 1 : 0), e - p + 1);

                    for (int c = p; c < p + length; ++c)
                        if (sounds (c))
                            gates[c] = 3;

                    p += length;

                    if (p <= e)
                    {
                        if (sounds (p))
                            gates[p] = draw (rng, 0, 99) < 75 ? 1 : 2;
                        ++p;
                    }
                };

                chain();

                while (p <= e)
                {
                    if (p == e)
                    {
                        alone (p++);
                    }
                    else if (draw (rng, 0, 99) < 25)
                    {
                        chain();
                    }
                    else
                    {
                        alone (p++);
                    }
                }
            }

            s = e + 1;
        }

        storeRow (leadPattern.gate[r], gates);
    }
}
