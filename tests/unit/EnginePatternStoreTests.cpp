// The pattern store: note to pitch (scale, octave range, transpose), the step accessors by edit
// view, the harmonic mute, ties, and the surface hooks that address cells through them.

#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/EngineTestSupport.h"

namespace
{
using quirntest::EngineFixture;

struct PatternStoreTest : EngineFixture
{
    NewProjectAudioProcessor& proc() { return p(); }

    /** The view the test reads and writes in; the surfaces' shared view follows it, so the
        surface hooks address the same cells. */
    EditView view;

    void useView (EditView v) { view = v; p().editView.store (v); }
    void viewLead() { useView (EditView::lead()); }
    void viewQuirn() { useView (EditView::quirn()); }
    void viewVoice (int v) { useView (EditView::ofVoice (v)); }
};

TEST_F (PatternStoreTest, LeadNoteThroughScaleOctaveRangeAndTranspose)
{
    struct Case { int stored; int root; bool scaleOn; int scale; int octave; int low; int high; int transpose; int midi; };
    const Case cases[] = {
        { 0, 0, false, 0, 0, -1, 2, 0, 36 },        // C; octave value 0 of -1..2 is octave 0
        { 12, 5, false, 0, -1, -1, 2, 0, 29 },      // the root, lowest octave
        { 6, 0, true, 0, 0, -1, 2, 0, 41 },         // F# in C major: F and G tie, F comes first
        { 1, 2, true, 1, 0, -1, 2, 0, 38 },         // C# in D minor: D and C tie, D (the root) first
        { 11, 0, true, 12, 0, 0, 0, 0, 36 },        // B in C major pentatonic: C, across the octave
        { 9, 0, false, 0, 2, -1, 2, 3, 72 },        // A, octave 2, transposed by 3
        { 11, 0, false, 0, 2, 2, 2, 60, 127 },      // clamped to 127
        { 0, 0, false, 0, -1, -1, -1, -36, 0 },     // clamped to 0
    };

    for (const auto& c : cases)
    {
        auto& e = p().engineSettings;
        p().leadPattern.notes[3][5] = c.stored;
        p().leadPattern.octave[7][5] = c.octave;
        e.offset = 0;
        e.rootNote = c.root;
        e.scaleEnabled = c.scaleOn;
        e.scale = c.scale;
        e.octaveLow = c.low;
        e.octaveHigh = c.high;
        e.transpose = c.transpose;
        EXPECT_EQ (p().getQuantizedStepNote (5, 3, 7), c.midi) << "stored " << c.stored << " scale " << c.scale;
    }
}

TEST_F (PatternStoreTest, OctaveValuesSpreadOverTheRangeInEitherOrder)
{
    struct Case { int low; int high; int octaves[4]; };
    const Case cases[] = {
        { -1, 2, { -1, 0, 1, 2 } },
        { 2, -1, { -1, 0, 1, 2 } },     // an inverted range spans the same octaves
        { 1, 1, { 1, 1, 1, 1 } },
        { 0, 1, { 0, 0, 1, 1 } },       // 1/3 rounds to 0, 2/3 to 1
        { 1, 0, { 0, 0, 1, 1 } },
        { -1, 0, { -1, -1, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        set ("octaveLow", (float) c.low);
        set ("octaveHigh", (float) c.high);
        p().syncParameters();

        // The engine keeps the bounds as set; no reader depends on their order.
        EXPECT_EQ ((int) p().engineSettings.octaveLow, c.low);
        EXPECT_EQ ((int) p().engineSettings.octaveHigh, c.high);

        for (int stored = -1; stored <= 2; ++stored)
        {
            p().leadPattern.octave[0][0] = stored;
            p().leadPattern.notes[0][0] = 0;
            EXPECT_EQ (p().getQuantizedStepNote (0, 0, 0), 36 + 12 * c.octaves[stored + 1]) << c.low << ".." << c.high << " stored " << stored;
            EXPECT_EQ (p().getDisplayOctave (view, 0, 0), c.octaves[stored + 1]);
        }
    }
}

TEST_F (PatternStoreTest, RawAccessorsClampTheirValues)
{
    viewLead();

    struct GateCase { int value; int stored; };
    for (const auto& c : { GateCase { 0, 1 }, { 30, 1 }, { 31, 2 }, { 70, 2 }, { 71, 3 }, { 127, 3 } })
    {
        p().setStepGate (view, 4, 0, 6, c.value);
        EXPECT_EQ ((int) p().leadPattern.gate[6][4], c.stored) << c.value;
    }

    struct OctaveCase { int value; int stored; };
    for (const auto& c : { OctaveCase { -5, -1 }, { 0, 0 }, { 2, 2 }, { 3, 2 } })
    {
        p().setStepOctave (view, 4, 0, 6, c.value);
        EXPECT_EQ ((int) p().leadPattern.octave[6][4], c.stored) << c.value;
    }

    EXPECT_EQ (p().setStepNote (view, 20, -3, 15), 12);   // step and row clamped too
    EXPECT_EQ ((int) p().leadPattern.notes[0][15], 12);
    EXPECT_EQ (p().setStepNote (view, 2, 1, -4), 0);
    EXPECT_EQ (p().getStepNote (view, 2, 1), 0);

    p().setStepVelocity (view, 3, 2, 9);
    EXPECT_EQ ((int) p().leadPattern.velocity[2][3], 2);
}

TEST_F (PatternStoreTest, TheViewDecidesWhichBlockACellLivesIn)
{
    // Quirn view: cells flagged for line B go to Quirn B, the others to Quirn A.
    set ("weight", 4.0f);   // threshold 3: cells 0, 1, 2 on line B
    p().syncParameters();
    viewQuirn();

    p().setStepNote (view, 1, 0, 7);
    p().setStepNote (view, 9, 0, 8);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::QuirnB].notes[0][1], 7);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::QuirnA].notes[0][9], 8);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::QuirnA].notes[0][1], 0);

    // Chords: edits are manual choices and land in the chord velocities.
    viewVoice (CounterpointVoice::Chords);
    p().setStepVelocity (view, 5, 3, 0);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::Chords].chordVel[3][5], 0);
    EXPECT_EQ ((int) p().manualAccentChords[3][5], 2);
    p().setStepVelocity (view, 5, 3, 2);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::Chords].chordVel[3][5], 2);
    EXPECT_EQ ((int) p().manualAccentChords[3][5], 1);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::Chords].velocity[3][5], 0);

    // Bass: a manual choice and the Bass block's own velocity row.
    viewVoice (CounterpointVoice::Bass);
    p().setStepVelocity (view, 6, 3, 1);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::Bass].velocity[3][6], 1);
    EXPECT_EQ ((int) p().manualAccentBass[3][6], 1);

    // The lead view leaves the voices alone.
    viewLead();
    p().setStepVelocity (view, 6, 3, 2);
    EXPECT_EQ ((int) p().leadPattern.velocity[3][6], 2);
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::Bass].velocity[3][6], 1);
}

TEST_F (PatternStoreTest, OffsetAndDisplayAccessorsApplyTheirOffsets)
{
    viewLead();
    for (int cell = 0; cell < 16; ++cell)
    {
        p().leadPattern.velocity[0][cell] = cell % 3;
        p().leadPattern.gate[0][cell] = 1 + cell % 3;
        p().leadPattern.notes[0][cell] = cell % 12;
    }

    p().engineSettings.offset = 3;
    EXPECT_EQ (p().getStepVelocityClass (view, 14, 0), 1 % 3);    // cell 1
    EXPECT_EQ (p().getStepGateClass (view, 15, 0), 1 + 2 % 3);    // cell 2
    EXPECT_EQ (p().getDisplayPitchClass (view, 4, 0, 0), 7);      // cell 7

    // With Offset modulated, the display follows the modulated offset, the play accessors don't.
    set ("modOffsetVel", 1.0f);
    p().modulatedOffset = 10;
    EXPECT_EQ (p().getDisplayOffset(), 10);
    EXPECT_EQ (p().getDisplayPitchClass (view, 4, 0, 0), 14 % 12);   // cell 14
    EXPECT_EQ (p().getDisplayGateClass (view, 4, 0), 1 + 14 % 3);
    EXPECT_EQ (p().getStepGateClass (view, 4, 0), 1 + 7 % 3);
}

TEST_F (PatternStoreTest, ShownRootComesFromTheVoiceOrTheEngine)
{
    auto& e = p().engineSettings;
    e.offset = 0;
    e.scaleEnabled = false;
    p().voiceBlocks[CounterpointVoice::Bass].notes[0][0] = 12;
    p().leadPattern.notes[0][0] = 12;

    viewVoice (CounterpointVoice::Bass);
    p().voiceBlocks[CounterpointVoice::Bass].channelRoot = 4;
    EXPECT_EQ (p().getDisplayPitchClass (view, 0, 0, 0), 4);

    // A voice without a root of its own, or the lead: the engine root; in Algo mode the
    // effective (modulated) one.
    p().voiceBlocks[CounterpointVoice::Bass].channelRoot = -1;
    e.mode = EngineMode::Algo;
    p().modulatedRoot = 9;
    e.rootNote = 2;
    EXPECT_EQ (p().getDisplayPitchClass (view, 0, 0, 0), 9);
    viewLead();
    EXPECT_EQ (p().getDisplayPitchClass (view, 0, 0, 0), 9);
    e.mode = EngineMode::Arp;
    EXPECT_EQ (p().getDisplayPitchClass (view, 0, 0, 0), 2);

    // Scale on: built on that root. D major has no F (5): F# and E are equally near, E is first.
    e.scaleEnabled = true;
    e.scale = 0;
    p().leadPattern.notes[0][0] = 5;
    EXPECT_EQ (p().getDisplayPitchClass (view, 0, 0, 0), 4);
}

TEST_F (PatternStoreTest, HarmonicMuteOfChordsAndBassCells)
{
    // Row 13 in play (density 14). Ranks 0..5 on cells 0..5, cell 6 unranked.
    set ("density", 14.0f);
    auto& bass = p().voiceBlocks[CounterpointVoice::Bass];
    for (int c = 0; c < 16; ++c)
    {
        p().harmRankBass[13][c] = c < 6 ? c : -1;
        bass.velocity[2][c] = 1;
    }
    bass.velocity[2][7] = 0;
    p().manualAccentBass[13][8] = 1;   // unranked but forced to play
    viewVoice (CounterpointVoice::Bass);

    struct Case { int harmDensity; int cell; bool muted; };
    const Case cases[] = {
        { 1, 0, false }, { 1, 1, true },                     // density 1: only the rank-0 cell
        { 16, 5, false }, { 16, 6, true },                    // 16: every ranked cell, never an unranked one
        { 8, 2, false }, { 8, 3, true },                      // round(1 + 5 x 7 / 15) = 3 ranks play
        { 1, 8, false },                                      // a manual play outranks the rank
        { 1, 7, false },                                      // a rest is never reported as muted
    };

    for (const auto& c : cases)
    {
        set ("harmDensity", (float) c.harmDensity);
        EXPECT_EQ (p().isHarmonicallyMuted (view, c.cell, 2), c.muted) << "h " << c.harmDensity << " cell " << c.cell;
        EXPECT_EQ (p().getDisplayVelocityClass (view, c.cell, 2), c.muted || c.cell == 7 ? 0 : 1);
    }

    // A manual mute, and the Quirn and lead views, which are never harmonically muted.
    p().manualAccentBass[13][0] = 2;
    EXPECT_TRUE (p().isHarmonicallyMuted (view, 0, 2));
    viewLead();
    EXPECT_FALSE (p().isHarmonicallyMuted (view, 0, 2));
    viewQuirn();
    EXPECT_FALSE (p().isHarmonicallyMuted (view, 0, 2));
}

TEST_F (PatternStoreTest, TieNeedsTwoLongSoundingStepsOnTheSameNote)
{
    viewLead();
    p().engineSettings.offset = 0;
    p().activeStepCount = 4;
    for (int c = 0; c < 16; ++c)
    {
        p().leadPattern.gate[0][c] = 3;
        p().leadPattern.velocity[0][c] = 1;
        p().leadPattern.notes[0][c] = 4;
        p().leadPattern.octave[0][c] = 0;
    }

    EXPECT_TRUE (p().isTiedToNext (1, 0, 0));
    EXPECT_TRUE (p().isTiedToNext (3, 0, 0));             // the last step ties to step 0
    p().engineSettings.direction = StepDirection::Backward;
    EXPECT_FALSE (p().isTiedToNext (3, 0, 0));            // ... but not when playing backwards
    p().engineSettings.direction = StepDirection::Forward;

    p().leadPattern.gate[0][2] = 2;
    EXPECT_FALSE (p().isTiedToNext (1, 0, 0));
    p().leadPattern.gate[0][2] = 3;
    p().leadPattern.velocity[0][2] = 0;
    EXPECT_FALSE (p().isTiedToNext (1, 0, 0));
    p().leadPattern.velocity[0][2] = 2;
    p().leadPattern.notes[0][2] = 5;
    EXPECT_FALSE (p().isTiedToNext (1, 0, 0));
}

TEST_F (PatternStoreTest, SurfaceStepHooksAddressCellsThroughTheOffset)
{
    set ("type", 2.0f);
    set ("density", 3.0f);
    set ("offset", 3.0f);
    p().syncParameters();
    viewLead();

    auto& monome = *p().getMonomeController();
    auto& launchpad = *p().getLaunchpadController();

    monome.setStepNote (14, 12);                     // step 14 + 3 = cell 1; 12 is never stored
    EXPECT_EQ ((int) p().leadPattern.notes[1][1], 11);
    EXPECT_EQ (monome.getStepPitchClass (14), 11);
    EXPECT_EQ (launchpad.getStepPitchClass (14), 11);

    launchpad.setStepGate (0, 5);
    EXPECT_EQ ((int) p().leadPattern.gate[2][3], 3);
    EXPECT_EQ (launchpad.getStepGate (0), 2);
    monome.setStepGate (0, 0);
    EXPECT_EQ (monome.getStepGate (0), 0);

    monome.setStepOctave (1, 9);
    EXPECT_EQ ((int) p().leadPattern.octave[2][4], 2);
    EXPECT_EQ (monome.getStepOctave (1), 3);
    monome.setStepOctave (1, -4);
    EXPECT_EQ ((int) p().leadPattern.octave[2][4], -1);
    monome.setStepOctave (1, 2);
    EXPECT_EQ (monome.getStepOctave (1), 2);

    monome.setStepVelocity (2, 7);
    EXPECT_EQ ((int) p().leadPattern.velocity[2][5], 2);
    EXPECT_EQ (monome.getStepVelocity (2), 2);

    // With Offset modulated, the velocity and gate getters follow the modulated offset; the
    // octave getter and the setters do not.
    set ("modOffsetLfo1", 1.0f);
    p().modulatedOffset = 5;
    p().leadPattern.velocity[2][7] = 1;
    p().leadPattern.gate[2][7] = 1;
    EXPECT_EQ (monome.getStepVelocity (2), 1);      // cell 7
    EXPECT_EQ (monome.getStepGate (2), 0);
    EXPECT_EQ (monome.getStepOctave (1), 2);        // still cell 4
}

TEST_F (PatternStoreTest, SurfaceValueHooksReadTheEngine)
{
    auto& launchpad = *p().getLaunchpadController();
    set ("mode", 3.0f);
    set ("transpose", -7.0f);
    set ("randomizeCpBass", 0.0f);
    set ("cpMute1", 1.0f);
    set ("type", 5.0f);
    p().syncParameters();
    p().modSums[ModTarget::Type] = 2.0f;

    EXPECT_EQ (launchpad.getMode(), 3);
    EXPECT_TRUE (launchpad.isCounterpointMode());
    EXPECT_EQ (launchpad.getTranspose(), -7);
    EXPECT_FALSE (launchpad.getRandomize (-1));      // any index outside 0..5 is the Bass switch
    EXPECT_TRUE (launchpad.getRandomize (0));
    EXPECT_TRUE (launchpad.getVoiceMute (1));
    EXPECT_FALSE (launchpad.getVoiceMute (4));
    EXPECT_EQ (launchpad.getType(), 7);              // the effective type
}
} // namespace
