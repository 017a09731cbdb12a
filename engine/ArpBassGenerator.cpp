// The Arp and Bass generators: lead note rows built from the notes played in. The rhythm rows
// are renewed as the Algo generation renews them.
//
// Every random choice is one draw of std::uniform_int_distribution<int> or one std::shuffle over
// the processor's generator, in a fixed order. Audio thread (or before it starts); nothing here
// allocates.

#include "core/PluginProcessor.h"

#include <algorithm>
#include <random>

namespace
{
int draw (std::mt19937& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int> (lo, hi) (rng);
}

int clampInt (int v, int lo, int hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

void storeRow (PatternBank::Row& row, const int (&cells)[16]) noexcept
{
    for (int c = 0; c < 16; ++c)
        row[c] = cells[c];
}
} // namespace

void NewProjectAudioProcessor::generateNotesFromHeld (const NoteList& pitchClasses) noexcept
{
    const int n = pitchClasses.size();
    if (n == 0)
    {
        generateNotes();
        return;
    }

    // The first key pressed anchors the pattern: low rows hold it once or twice, high rows up
    // to five times; the other cells cycle through the rest of the chord.
    for (int i = 0; i < 16; ++i)
    {
        int cells[16];

        if (n == 1)
        {
            std::fill (std::begin (cells), std::end (cells), pitchClasses[0]);
        }
        else
        {
            const int anchors = std::min (4 * i / 15 + 1 + draw (rng, 0, 1), 5);
            for (int c = 0; c < anchors; ++c)
                cells[c] = pitchClasses[0];
            for (int j = 0; anchors + j < 16; ++j)
                cells[anchors + j] = pitchClasses[1 + j % (n - 1)];

            std::shuffle (cells, cells + 16, rng);
        }

        storeRow (leadPattern.notes[i], cells);
    }

    groupRepeatedNotes (leadPattern.notes);
}

void NewProjectAudioProcessor::generateArp() noexcept
{
    // The Arp pattern follows the keys without cutting what sounds: no release request here.
    syncParameters();
    const auto& e = engineSettings;

    if (e.randomizeNotes)
    {
        if (arpNotes.empty())
            generateNotes();
        else
            generateNotesFromHeld (arpNotes);
    }

    if (e.randomizeVel)
        randomizeVelocityRows();
    if (e.randomizeGate)
        randomizeGateRows();
    if (e.randomizeOctave)
        randomizeOctaveRows();
    if (e.tieMode)
        generateTieGates();
}

void NewProjectAudioProcessor::generateBass() noexcept
{
    syncParameters();
    auto& e = engineSettings;

    if (e.randomizeNotes)
    {
        if (bassNotes.empty())
        {
            generateNotes();
        }
        else
        {
            NoteList others;
            const int root = detectChord (bassNotes, others);
            detectedRoot = root;
            e.rootNote = root;

            const int numOthers = others.size();

            // Low rows carry the root once or twice, high rows almost only the root; the top row
            // is all root.
            for (int i = 0; i < 16; ++i)
            {
                int cells[16];

                if (numOthers == 0 || i == 15)
                {
                    std::fill (std::begin (cells), std::end (cells), 12);
                }
                else
                {
                    const int roots = clampInt (14 * i / 15 + draw (rng, -1, 1) + 1, 1, 15);
                    for (int c = 0; c < roots; ++c)
                        cells[c] = 12;
                    for (int j = 0; roots + j < 16; ++j)
                        cells[roots + j] = others[j % numOthers];

                    std::shuffle (cells, cells + 16, rng);
                }

                storeRow (leadPattern.notes[i], cells);
            }
        }
    }

    if (e.randomizeVel)
        randomizeVelocityRows();
    if (e.randomizeGate)
        randomizeGateRows();
    if (e.randomizeOctave)
        randomizeOctaveRows();

    // The root stays the detected one even when the note rows were kept.
    e.rootNote = clampInt (detectedRoot, 0, 11);

    if (e.tieMode)
        generateTieGates();
}
