// Counterpoint generation: the four voice blocks (Quirn A, Quirn B, Chords, Bass), the order in
// which the weight moves cells from line A to line B, and the harmonic ranks that the harmonic
// density thins out.
//
// Each voice is rewritten only when its randomise switch is on, and within it only the row
// families whose switch is on, so user edits in the others survive. The lead rows serve as the
// work area: the Algo row generators write there and the result is copied into the voice.
// Every random draw comes from rng in a fixed order. Audio thread (or before it starts);
// nothing here allocates.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>

using quirn::draw;
using quirn::fillLane;
using quirn::fillRow;
using quirn::shuffledCellOrder;

namespace
{
void copyLane (const Relaxed<int32_t> (&from)[16][16], Relaxed<int32_t> (&to)[16][16]) noexcept
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            to[r][c] = (int32_t) from[r][c];
}

void copyRows (const PatternBank& from, PatternBank& to) noexcept
{
    copyLane (from.notes, to.notes);
    copyLane (from.velocity, to.velocity);
    copyLane (from.gate, to.gate);
    copyLane (from.octave, to.octave);
}

/** Ranks the sounding cells of each row in a random order: rank 0 plays at every harmonic
    density, the highest rank only at full density; rests get -1. */
void rebuildRanks (std::mt19937& rng, const Relaxed<int32_t> (&classes)[16][16], Relaxed<int32_t> (&ranks)[16][16])
{
    for (int r = 0; r < 16; ++r)
    {
        int sounding[16];
        int n = 0;
        for (int c = 0; c < 16; ++c)
            if (classes[r][c] > 0)
                sounding[n++] = c;

        std::shuffle (sounding, sounding + n, rng);

        for (auto& rank : ranks[r])
            rank = -1;
        for (int k = 0; k < n; ++k)
            ranks[r][sounding[k]] = k;
    }
}
} // namespace

void NewProjectAudioProcessor::buildChordsVoice() noexcept
{
    const auto& e = engineSettings;
    auto& block = voiceBlocks[CounterpointVoice::Chords];
    auto& baseChord = voiceBaseChords[CounterpointVoice::Chords];

    if (e.randomizeNotes)
    {
        baseChord.clear();
        for (auto& t : chordTranspose)
            t = 0;

        const NoteList& source = ! arpNotes.empty() ? arpNotes : bassNotes;
        if (! source.empty())
        {
            // The chord sits in the octave above middle C; its voicing comes from the note row
            // when it plays. The note rows only remember its root.
            NoteList chord;
            for (int n : source)
                chord.add (quirn::pitchClassOf (n) + 60);
            chord.sortAndRemoveDuplicates();
            baseChord = chord;

            NoteList others;
            const int root = detectChord (chord, others);
            fillLane (block.notes, root);
        }
    }

    if (e.randomizeVel)
    {
        fillLane (manualAccentChords, 0);

        int order[16];
        shuffledCellOrder (rng, order);

        // Row r sounds k chords, more in the higher rows (row 15 fewer again); the cells are
        // taken from a shuffled order that is shuffled anew whenever k does not grow.
        int previous = 0;
        for (int r = 0; r < 16; ++r)
        {
            const int k = r == 15 ? 10 : 11 * r / 14 + 1;
            if (k <= previous)
                std::shuffle (order, order + 16, rng);
            previous = k;

            fillRow (block.chordVel[r], 0);

            for (int i = 0; i < k; ++i)
            {
                const int cell = order[i];
                int accent = draw (rng, 1, 2);

                // The downbeats of the bar lean towards accents.
                if (accent == 1 && cell % 4 == 0)
                    accent = draw (rng, 1, 2) == 2 ? 2 : 1;

                block.chordVel[r][cell] = accent;
            }
        }
    }

    copyLane (block.chordVel, block.velocity);

    if (e.randomizeGate)
    {
        for (int r = 0; r < 16; ++r)
        {
            for (int c = 0; c < 16; ++c)
            {
                const int g = draw (rng, 1, 3);
                // An accented chord is never short.
                block.gate[r][c] = (block.chordVel[r][c] >= 2 && g == 1) ? 2 : g;
            }
        }
    }

    if (e.randomizeOctave)
    {
        for (int r = 0; r < 16; ++r)
        {
            for (int c = 0; c < 16; ++c)
            {
                const int d = draw (rng, 0, 99);
                block.octave[r][c] = d < 70 ? 0 : (d < 85 ? 1 : (d < 96 ? -1 : 2));
            }
        }
    }
}

void NewProjectAudioProcessor::generateCounterpoint() noexcept
{
    syncParameters();
    counterpointSeq.fetch_add (1);

    const auto& e = engineSettings;
    const bool renewQuirn = e.randomizeCpQuirn;

    // The two Quirn lines, each generated through the lead rows with fresh draws.
    for (int voice : { CounterpointVoice::QuirnA, CounterpointVoice::QuirnB })
    {
        copyRows (voiceBlocks[voice], leadPattern);
        if (renewQuirn)
            renewLeadRows (&arpNotes);
        copyRows (leadPattern, voiceBlocks[voice]);
    }

    if (e.randomizeCpChords)
        buildChordsVoice();

    if (e.randomizeCpBass)
    {
        auto& bass = voiceBlocks[CounterpointVoice::Bass];
        copyRows (bass, leadPattern);

        const NoteList& list = ! bassNotes.empty() ? bassNotes : arpNotes;
        if (e.randomizeNotes && ! list.empty())
        {
            NoteList others;
            const int root = detectChord (list, others);
            generateNotesFromRoot (others);

            // The bass plays its own detected root, whatever the engine root is.
            bass.channelRoot = root;
        }

        randomizeRhythmRows();

        // Accents set by hand belonged to the old velocity rows.
        if (e.randomizeVel)
            fillLane (manualAccentBass, 0);

        copyRows (leadPattern, bass);
    }

    // A new Quirn line gets a new order in which its cells move from A to B.
    if (renewQuirn && (e.randomizeNotes || e.randomizeVel))
    {
        int order[16];
        shuffledCellOrder (rng, order);
        for (int c = 0; c < 16; ++c)
            engineSettings.weightOrder[c] = order[c];
    }

    refreshWeightedStepFlags();

    for (int v = 0; v < CounterpointVoice::count; ++v)
        voiceBlocks[v].channel = cpChannels[v].load();

    if (e.randomizeVel)
    {
        if (e.randomizeCpChords)
            rebuildRanks (rng, voiceBlocks[CounterpointVoice::Chords].chordVel, harmRankChords);
        if (e.randomizeCpBass)
            rebuildRanks (rng, voiceBlocks[CounterpointVoice::Bass].velocity, harmRankBass);
    }

    counterpointSeq.fetch_add (1);
}
