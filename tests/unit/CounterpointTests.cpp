// The counterpoint voices in-process: chord voicing, the weight rule, the harmonic rule, a
// voice's note and length, what a generation renews under each randomise switch, and a voice
// whose note slots are all busy.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <vector>

namespace
{
namespace ids = quirn::ids;
using quirntest::EngineFixture;

TEST (ChordVoicing, VariantsOfTheNoteRow)
{
    struct Case { std::vector<int> chord; int variant; std::vector<int> voiced; };
    const Case cases[] = {
        { { 60, 64, 67 }, 0, { 60, 64, 67 } },
        { { 60, 64, 67 }, 1, { 64, 67, 72 } },
        { { 60, 64, 67 }, 2, { 67, 72, 76 } },
        { { 60, 64, 67 }, 3, { 60, 64, 67, 79 } },
        { { 60, 64, 67 }, 4, { 48, 60, 64, 67 } },
        { { 60, 64, 67 }, 5, { 60, 67, 72, 76 } },
        { { 60, 64, 67 }, 6, { 60, 72, 76, 79 } },
        { { 60, 64, 67 }, 7, { 60, 64, 67, 74 } },
        { { 60, 64, 67 }, 9, { 67, 72 } },          // 60 up to 72, then 64 (second) dropped
        { { 60, 64, 67 }, 12, { 48, 64, 67 } },     // 48 in front, then 60 (now second) dropped
        // Two notes keep both under 8, 9 and 10; 11..15 add one and drop the second.
        { { 60, 67 }, 8, { 60, 67 } },
        { { 60, 67 }, 9, { 67, 72 } },
        { { 60, 67 }, 10, { 60, 67 } },
        { { 60, 67 }, 11, { 60, 79 } },
        { { 60, 67 }, 12, { 48, 67 } },
        { { 60, 67 }, 13, { 60, 72 } },
        { { 60, 67 }, 14, { 60, 79 } },
        { { 60, 67 }, 15, { 60, 74 } },
        // An octave that folds onto another note leaves one of them.
        { { 60, 72 }, 1, { 72 } },
        { { 62 }, 5, { 62, 74 } },
        { {}, 3, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.chord) + " variant " + std::to_string (c.variant));
        EXPECT_EQ (NewProjectAudioProcessor::applyChordVoicing (c.chord, c.variant), c.voiced);

        VoicedChord fixed { 1, 2, 3 };
        NewProjectAudioProcessor::applyChordVoicing (NoteList (c.chord), c.variant, fixed);
        EXPECT_EQ (fixed, c.voiced);
    }
}

struct CounterpointTest : EngineFixture
{
    void SetUp() override
    {
        EngineFixture::SetUp();
        head.playing = false;
        cleanBlock();
        set (ids::mode, 3.0f);
        cleanBlock();
    }

    VoiceBlock& voice (int v) { return p().voiceBlocks[v]; }

    /** Every cell of a voice's rows the same. */
    void fillVoice (int v, int note, int velocity, int gate, int octave)
    {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
            {
                voice (v).notes[r][c] = note;
                voice (v).velocity[r][c] = velocity;
                voice (v).gate[r][c] = gate;
                voice (v).octave[r][c] = octave;
            }
    }
};

TEST_F (CounterpointTest, WeightMovesCellsToLineBInTheOrderOfWeightOrder)
{
    const int order[16] = { 5, 9, 0, 14, 3, 11, 7, 1, 12, 6, 15, 2, 10, 8, 4, 13 };
    for (int j = 0; j < 16; ++j)
        p().engineSettings.weightOrder[j] = order[j];

    const int lineBCount[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16 };
    for (int w = 1; w <= 16; ++w)
    {
        set (ids::weight, (float) w);
        std::set<int> expected (order, order + lineBCount[w - 1]);
        for (int cell = 0; cell < 16; ++cell)
            EXPECT_EQ (p().isWeightedStep (cell), expected.count (cell) == 1) << "weight " << w << " cell " << cell;
    }

    // A live weight of 0 counts as 1: everything from line A.
    p().liveOverrides.slots[LiveOverrides::weight].store (0);
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_FALSE (p().isWeightedStep (cell));
}

TEST_F (CounterpointTest, HarmonicRuleThinsOutByRank)
{
    // Row 3 of the Chords ranks: five ranked cells, the others never play.
    set (ids::density, 4.0f);
    const int row = 3;
    for (int c = 0; c < 16; ++c)
    {
        p().harmRankChords[row][c] = -1;
        p().manualAccentChords[row][c] = 0;
    }
    const int rankedCells[] = { 2, 7, 9, 12, 15 };   // ranks 0..4 in this order
    for (int k = 0; k < 5; ++k)
        p().harmRankChords[row][rankedCells[k]] = k;
    p().manualAccentChords[row][0] = 1;     // forced on, unranked
    p().manualAccentChords[row][7] = 2;     // muted by hand, rank 1

    struct Case { int harmDensity; std::set<int> playing; };
    const Case cases[] = {
        { 1, { 0, 2 } },                    // rank 0 only
        { 8, { 0, 2, 9 } },                 // round (4 x 7 / 15 + 1) = 3: ranks 0..2
        { 12, { 0, 2, 9, 12 } },            // round (4 x 11 / 15 + 1) = 4: ranks 0..3
        { 16, { 0, 2, 9, 12, 15 } },
    };

    for (const auto& c : cases)
    {
        set (ids::harmDensity, (float) c.harmDensity);
        std::set<int> playing;
        for (int cell = 0; cell < 16; ++cell)
            if (p().harmonicallyPlays (CounterpointVoice::Chords, row, cell))
                playing.insert (cell);
        EXPECT_EQ (playing, c.playing) << "harmonic density " << c.harmDensity;
    }

    // A row without ranks plays only what is forced on by hand.
    for (int c = 0; c < 16; ++c)
        p().harmRankBass[row][c] = -1;
    p().manualAccentBass[row][4] = 1;
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_EQ (p().harmonicallyPlays (CounterpointVoice::Bass, row, cell), cell == 4) << cell;
}

TEST_F (CounterpointTest, VoiceNotesAndLengths)
{
    set (ids::octaveLow, 0.0f);
    set (ids::octaveHigh, 0.0f);
    set (ids::rootNote, 2.0f);
    set (ids::accent, 50.0f);
    cleanBlock();

    fillVoice (CounterpointVoice::Bass, 12, 2, 3, 0);
    voice (CounterpointVoice::Bass).channelRoot = 7;
    auto note = [this] (int v, int cell) { return p().getVoiceStepNote (v, cell, 0, 0); };

    // The root cell plays the voice's own root; accent 50 gives 113 for class 2, 70 for class 1.
    EXPECT_EQ (note (CounterpointVoice::Bass, 0), (113LL << 32) | 43);
    voice (CounterpointVoice::Bass).velocity[0][1] = 1;
    EXPECT_EQ (note (CounterpointVoice::Bass, 1), (70LL << 32) | 43);

    // Without a root of its own, the engine root; a rest is a rest whatever its note.
    voice (CounterpointVoice::Bass).channelRoot = -1;
    EXPECT_EQ (note (CounterpointVoice::Bass, 0) & 0xffffffff, 38);
    voice (CounterpointVoice::Bass).velocity[0][2] = 0;
    EXPECT_EQ (note (CounterpointVoice::Bass, 2), NewProjectAudioProcessor::voiceRest);

    // The scale is built on the engine root, not on the voice's root: in D major the voice's
    // root F lies between E and F#, and E comes first in the scale's list.
    set (ids::scaleEnabled, 1.0f);
    set (ids::scale, 0.0f);
    cleanBlock();
    voice (CounterpointVoice::Bass).channelRoot = 5;
    EXPECT_EQ (note (CounterpointVoice::Bass, 0) & 0xffffffff, 36 + 4);
    set (ids::scaleEnabled, 0.0f);
    cleanBlock();

    // Gate 200 and long gates: a step of 2.0 that overlaps the next note, 1.98 before a repeat
    // of its own pitch (with the voices' transposes applied), 0.05 at the shortest.
    set (ids::gate, 200.0f);
    cleanBlock();
    fillVoice (CounterpointVoice::Bass, 4, 2, 3, 0);
    EXPECT_DOUBLE_EQ (p().computeGateLength (CounterpointVoice::Bass, 5, 0, 0), 1.98);
    voice (CounterpointVoice::Bass).notes[0][6] = 5;
    EXPECT_DOUBLE_EQ (p().computeGateLength (CounterpointVoice::Bass, 5, 0, 0), 2.0);
    voice (CounterpointVoice::Bass).velocity[0][6] = 0;
    EXPECT_DOUBLE_EQ (p().computeGateLength (CounterpointVoice::Bass, 5, 0, 0), 2.0);

    set (ids::gate, 1.0f);
    cleanBlock();
    voice (CounterpointVoice::Bass).gate[0][5] = 1;
    EXPECT_DOUBLE_EQ (p().computeGateLength (CounterpointVoice::Bass, 5, 0, 0), 0.05);
}

TEST_F (CounterpointTest, AGenerationRenewsOnlyWhatItsSwitchesSay)
{
    using Snapshot = std::array<int, 4 * 4 * 256 + 16 + 4>;
    auto capture = [this]
    {
        Snapshot s {};
        size_t k = 0;
        for (int v = 0; v < 4; ++v)
            for (auto* lane : { voice (v).notes, voice (v).velocity, voice (v).gate, voice (v).octave })
                for (int r = 0; r < 16; ++r)
                    for (int c = 0; c < 16; ++c)
                        s[k++] = lane[r][c];
        for (int j = 0; j < 16; ++j)
            s[k++] = p().engineSettings.weightOrder[j];
        return s;
    };
    auto laneOf = [] (const Snapshot& s, int v, int lane) { return std::vector<int> (s.begin() + (v * 4 + lane) * 256, s.begin() + (v * 4 + lane + 1) * 256); };
    auto order = [] (const Snapshot& s) { return std::vector<int> (s.begin() + 4096, s.begin() + 4112); };

    struct Case
    {
        const char* what;
        std::vector<const char*> off;
        std::function<void (const Snapshot&, const Snapshot&)> check;
    };

    const Case cases[] = {
        { "Chords off: the Chords block stays", { "randomizeCpChords" }, [&] (const Snapshot& a, const Snapshot& b)
          {
              for (int lane = 0; lane < 4; ++lane)
                  EXPECT_EQ (laneOf (a, 2, lane), laneOf (b, 2, lane)) << lane;
              EXPECT_NE (laneOf (a, 3, 1), laneOf (b, 3, 1));
          } },
        { "Quirn off: both lines and the weight order stay", { "randomizeCpQuirn" }, [&] (const Snapshot& a, const Snapshot& b)
          {
              for (int v = 0; v < 2; ++v)
                  for (int lane = 0; lane < 4; ++lane)
                      EXPECT_EQ (laneOf (a, v, lane), laneOf (b, v, lane)) << v << " " << lane;
              EXPECT_EQ (order (a), order (b));
          } },
        { "Bass off: the Bass block stays", { "randomizeCpBass" }, [&] (const Snapshot& a, const Snapshot& b)
          {
              for (int lane = 0; lane < 4; ++lane)
                  EXPECT_EQ (laneOf (a, 3, lane), laneOf (b, 3, lane)) << lane;
          } },
        { "notes and velocities off: every note and velocity row stays, so does the order",
          { "randomizeNotes", "randomizeVel" }, [&] (const Snapshot& a, const Snapshot& b)
          {
              for (int v = 0; v < 4; ++v)
              {
                  EXPECT_EQ (laneOf (a, v, 0), laneOf (b, v, 0)) << v;
                  EXPECT_EQ (laneOf (a, v, 1), laneOf (b, v, 1)) << v;
              }
              EXPECT_EQ (order (a), order (b));
              EXPECT_NE (laneOf (a, 0, 2), laneOf (b, 0, 2));   // the gates were renewed
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (auto* id : { "randomizeNotes", "randomizeVel", "randomizeGate", "randomizeOctave",
                          "randomizeCpQuirn", "randomizeCpChords", "randomizeCpBass" })
            set (id, 1.0f);
        p().generateCounterpoint();
        for (auto* id : c.off)
            set (id, 0.0f);

        const auto before = capture();
        const int32_t seq = p().counterpointSeq.load();
        p().generateCounterpoint();
        EXPECT_EQ (p().counterpointSeq.load(), seq + 2);
        c.check (before, capture());
    }
}

TEST_F (CounterpointTest, GeneratedVoicesHoldTheirShape)
{
    p().arpNotes = { 9, 0, 4 };
    p().bassNotes = { 45, 52, 57, 60 };
    p().generateCounterpoint();

    // Chords: the pitch classes at 60..71, the note rows only the root.
    EXPECT_EQ (p().voiceBaseChords[CounterpointVoice::Chords], (std::vector<int> { 60, 64, 69 }));
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ ((int) voice (CounterpointVoice::Chords).notes[r][c], 9);

    // Bass: its own root; the rest of its notes the other pitch classes of the bass notes.
    EXPECT_EQ ((int) voice (CounterpointVoice::Bass).channelRoot, 9);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
        {
            const int n = voice (CounterpointVoice::Bass).notes[r][c];
            ASSERT_TRUE (n == 12 || n == 4 || n == 0) << n;
        }

    // Ranks: each row numbers its sounding cells 0..n-1 once each; rests are unranked.
    auto checkRanks = [] (const Relaxed<int32_t> (&classes)[16][16], const Relaxed<int32_t> (&ranks)[16][16])
    {
        for (int r = 0; r < 16; ++r)
        {
            std::vector<int> seen;
            for (int c = 0; c < 16; ++c)
            {
                if (classes[r][c] > 0)
                    seen.push_back (ranks[r][c]);
                else
                    EXPECT_EQ ((int) ranks[r][c], -1);
            }
            std::sort (seen.begin(), seen.end());
            for (size_t k = 0; k < seen.size(); ++k)
                EXPECT_EQ (seen[k], (int) k) << "row " << r;
        }
    };
    checkRanks (voice (CounterpointVoice::Chords).chordVel, p().harmRankChords);
    checkRanks (voice (CounterpointVoice::Bass).velocity, p().harmRankBass);

    // Chord velocities: row r sounds 1, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12 chords, row 15 ten.
    const int chordsPerRow[16] = { 1, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12, 10 };
    for (int r = 0; r < 16; ++r)
    {
        int sounding = 0;
        for (int c = 0; c < 16; ++c)
        {
            sounding += voice (CounterpointVoice::Chords).chordVel[r][c] > 0;
            EXPECT_EQ ((int) voice (CounterpointVoice::Chords).velocity[r][c], (int) voice (CounterpointVoice::Chords).chordVel[r][c]);
            if (voice (CounterpointVoice::Chords).chordVel[r][c] >= 2)
            {
                EXPECT_NE ((int) voice (CounterpointVoice::Chords).gate[r][c], 1);   // accents are never short
            }
        }
        EXPECT_EQ (sounding, chordsPerRow[r]) << "row " << r;
    }

    // The output channels are copied into the blocks.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ ((int) voice (v).channel, v + 1);
}

TEST_F (CounterpointTest, AVoiceWithEveryNoteSlotBusySkipsItsNotesUntilOneFrees)
{
    // Everything silent while the transport starts (the start releases what sounds).
    fillVoice (CounterpointVoice::QuirnA, 0, 0, 2, 0);
    fillVoice (CounterpointVoice::QuirnB, 0, 0, 2, 0);
    fillVoice (CounterpointVoice::Bass, 12, 0, 2, 0);
    p().voiceBaseChords[CounterpointVoice::Chords].clear();
    head.playing = true;
    head.ppq = 0.0;
    cleanBlock();

    // Then only the Bass sounds, on every cell, forced on, and all its slots are busy.
    fillVoice (CounterpointVoice::Bass, 12, 1, 2, 0);
    for (auto& row : p().manualAccentBass)
        for (auto& cell : row)
            cell = 1;

    auto& slots = p().voiceNoteSlots[CounterpointVoice::Bass].noteOffs;
    for (int s = 0; s < 16; ++s)
        slots[s] = { 100 + s, 1.0e9, true, 4 };

    auto bassNoteOns = [this]
    {
        int n = 0;
        for (const auto m : midi)
            n += m.getMessage().isNoteOn() && m.getMessage().getChannel() == 4;
        return n;
    };

    int ons = 0;
    for (int b = 0; b < 30; ++b)       // the steps at 6000 and 12000
    {
        cleanBlock();
        ons += bassNoteOns();
    }
    EXPECT_EQ (ons, 0);

    slots[7].active = false;           // one frees: the next step plays
    ons = 0;
    for (int b = 0; b < 12; ++b)
    {
        cleanBlock();
        ons += bassNoteOns();
    }
    EXPECT_EQ (ons, 1);
}
} // namespace
