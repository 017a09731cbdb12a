// The Arp and Bass generators: lead note rows built from the notes played in. The rhythm rows
// are renewed as the Algo generation renews them.
//
// Every random choice is one draw of std::uniform_int_distribution<int> or one std::shuffle over
// the processor's generator, in a fixed order. Audio thread (or before it starts); nothing here
// allocates.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>

using quirn::clampInt;
using quirn::draw;
using quirn::fillRow;
using quirn::storeShuffledRow;

void NewProjectAudioProcessor::generateNotesFromHeld (const NoteList& pitchClasses) noexcept
{
    // Nothing held: the rows an Algo generation makes.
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
        auto& row = leadPattern.notes[i];

        if (n == 1)
        {
            fillRow (row, pitchClasses[0]);
        }
        else
        {
            const int anchors = std::min (4 * i / 15 + 1 + draw (rng, 0, 1), 5);
            storeShuffledRow (rng, row, anchors, pitchClasses[0],
                              [&pitchClasses, n] (int j) { return pitchClasses[1 + j % (n - 1)]; });
        }
    }

    groupRepeatedNotes (leadPattern.notes);
}

void NewProjectAudioProcessor::generateNotesFromRoot (const NoteList& others) noexcept
{
    const int numOthers = others.size();

    // Low rows carry the root once or twice, high rows almost only the root; the top row is all
    // root.
    for (int i = 0; i < 16; ++i)
    {
        auto& row = leadPattern.notes[i];

        if (numOthers == 0 || i == 15)
        {
            fillRow (row, 12);
        }
        else
        {
            const int roots = clampInt (14 * i / 15 + draw (rng, -1, 1) + 1, 1, 15);
            storeShuffledRow (rng, row, roots, 12, [&others, numOthers] (int j) { return others[j % numOthers]; });
        }
    }
}

void NewProjectAudioProcessor::generateArp() noexcept
{
    // The Arp pattern follows the keys without cutting what sounds: no release request here.
    syncParameters();
    renewLeadRows (&arpNotes);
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
            generateNotesFromRoot (others);
        }
    }

    randomizeRhythmRows();

    // The root stays the detected one even when the note rows were kept.
    e.rootNote = clampInt (detectedRoot, 0, 11);

    if (e.tieMode)
        generateTieGates();
}
