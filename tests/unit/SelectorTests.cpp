// The selector parameters: cells, LFO steps and modulation amounts written through the value
// parameters and read back after a selector moves.

#include "surfaces/MonomeController.h"
#include "tests/unit/StateTestSupport.h"

namespace
{
using namespace quirntest;

// These tests drive a fresh processor through its parameters and check both the stored cells and
// the raw parameter values. Moving a selector raises a dirty flag, and a sync call then copies the
// selected cell into the value parameters; setting a value parameter goes the other way and writes
// the cell at once. The tests make the sync calls themselves, so each direction can be checked
// apart. Row choices such as type and density count only after syncParameters() has copied them
// into the engine.
struct SelectorTest : StateFixture
{
    std::unique_ptr<NewProjectAudioProcessor> p = makeProcessor();

    void SetUp() override
    {
        // The constructor asks for the first read-backs; start from a quiet state.
        p->stepSelectorDirty = false;
        p->modSelectorDirty = false;
        p->lfoStepSelectorDirty = false;
        // Every cell gets a known value, so a write to the wrong row or column shows up as a
        // difference.
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
            {
                p->leadPattern.notes[r][c] = 0;
                p->leadPattern.velocity[r][c] = 1;
                p->leadPattern.gate[r][c] = 2;
                p->leadPattern.octave[r][c] = 0;
            }
    }

    void set (const char* id, float value) { setParam (*p, id, value); }
};

TEST_F (SelectorTest, ValueParametersEditTheSelectedCellOfTheEngineRows)
{
    // Selectors count from 1 and arrays from 0: step 3 is column 2, type 11 is note row 10 and
    // density 14 is rhythm row 13.
    set ("seqStepSelect", 3.0f);
    EXPECT_TRUE (p->stepSelectorDirty.exchange (false));
    set ("type", 11.0f);
    set ("density", 14.0f);
    p->syncParameters();

    set ("seqNote", 7.0f);
    EXPECT_EQ (p->leadPattern.notes[10][2].load(), 7);
    EXPECT_FALSE (p->stepSelectorDirty.load()); // an edit asks for no read-back
    EXPECT_FALSE (p->selectorGuard.load());

    set ("seqVel", 2.0f);
    EXPECT_EQ (p->leadPattern.velocity[13][2].load(), 2);

    // The stored value is the choice shifted by lane: gate adds 1 (choice 0 is class 1), octave
    // subtracts 1 (choice 3 is +2), velocity is unchanged.
    struct Case { const char* id; float choice; Relaxed<int32_t> (&lane)[16][16]; int stored; };
    const Case cases[] = {
        { "seqGate", 0.0f, p->leadPattern.gate, 1 },
        { "seqGate", 1.0f, p->leadPattern.gate, 2 },
        { "seqGate", 2.0f, p->leadPattern.gate, 3 },
        { "seqOctave", 0.0f, p->leadPattern.octave, -1 },
        { "seqOctave", 3.0f, p->leadPattern.octave, 2 },
        { "seqVel", 0.0f, p->leadPattern.velocity, 0 },
    };
    for (const auto& c : cases)
    {
        set ("seqNote", 0.0f);
        set (c.id, c.choice);
        EXPECT_EQ (c.lane[13][2].load(), c.stored) << c.id << " " << c.choice;
    }

    // Nothing else moved.
    EXPECT_EQ (p->leadPattern.notes[10][1].load(), 0);
    EXPECT_EQ (p->leadPattern.notes[9][2].load(), 0);
    EXPECT_EQ (p->leadPattern.gate[12][2].load(), 2);
}

TEST_F (SelectorTest, ReadBackShowsTheDisplayedCellWhileEditsIgnoreTheOffset)
{
    set ("type", 1.0f);
    set ("density", 1.0f);
    // With offset 4, step 1 displays column 0 + 4 = 4, so the values to be read back go there
    // while column 0 keeps the fixture's.
    set ("offset", 4.0f);
    p->syncParameters();
    p->leadPattern.notes[0][4] = 9;
    p->leadPattern.velocity[0][4] = 2;
    p->leadPattern.gate[0][4] = 3;
    p->leadPattern.octave[0][4] = 2;

    set ("seqStepSelect", 1.0f);
    ASSERT_TRUE (p->stepSelectorDirty.exchange (false));
    p->syncStepSelector();
    EXPECT_EQ (raw (*p, "seqNote"), 9.0f);
    EXPECT_EQ (raw (*p, "seqVel"), 2.0f);
    EXPECT_EQ (raw (*p, "seqGate"), 2.0f);
    EXPECT_EQ (raw (*p, "seqOctave"), 3.0f);
    EXPECT_EQ (p->leadPattern.notes[0][0].load(), 0); // the read-back wrote no cell

    // The edit lands in column 0, the selected step without the offset, and leaves the displayed
    // column 4 alone.
    set ("seqNote", 5.0f);
    EXPECT_EQ (p->leadPattern.notes[0][0].load(), 5);
    EXPECT_EQ (p->leadPattern.notes[0][4].load(), 9);
}

TEST_F (SelectorTest, GateReadBackShowsTheGateThatPlays)
{
    // Class 0 (a row no generation or edit has written) plays as medium, so it reads back as
    // medium; a surface shows it the same way.
    set ("type", 1.0f);
    set ("density", 1.0f);
    p->syncParameters();
    set ("seqStepSelect", 1.0f);
    auto& monome = *p->getMonomeController();

    const int choiceOfClass[] = { 1, 0, 1, 2 };
    // Counting down makes every pass change the parameter (2, 1, 0, 1), so class 0 cannot pass on
    // a value left by class 1.
    for (int gateClass = 3; gateClass >= 0; --gateClass)
    {
        p->leadPattern.gate[0][0] = gateClass;
        p->syncStepSelector();
        EXPECT_EQ (raw (*p, "seqGate"), (float) choiceOfClass[gateClass]) << "class " << gateClass;
        EXPECT_EQ (monome.getStepGate (0), choiceOfClass[gateClass]) << "class " << gateClass;
    }
}

TEST_F (SelectorTest, OctaveReadBackShowsTheOctaveInTheChosenRange)
{
    set ("type", 1.0f);
    set ("density", 1.0f);
    set ("octaveLow", 0.0f);
    set ("octaveHigh", 1.0f);
    p->syncParameters();
    // Octave 2 lies above the chosen range 0 to 1, so it reads back as +1, which is choice 2.
    p->leadPattern.octave[0][0] = 2;

    set ("seqStepSelect", 1.0f);
    p->syncStepSelector();
    EXPECT_EQ (raw (*p, "seqOctave"), 2.0f); // +1
}

TEST_F (SelectorTest, ReadBackWhileGuardedIsSkipped)
{
    // No selector is set here, so the cell relies on the defaults: type row 10 and the first step.
    p->leadPattern.notes[10][0] = 6;
    p->selectorGuard = true;
    p->syncStepSelector();
    p->selectorGuard = false;
    EXPECT_EQ (raw (*p, "seqNote"), 0.0f);

    // The same call now succeeds, which shows that the guard held back the first one and not a
    // wrong cell.
    p->syncStepSelector();
    EXPECT_EQ (raw (*p, "seqNote"), 6.0f);
}

TEST_F (SelectorTest, LfoStepValues)
{
    const float lfo1Before = p->lfoStepTable[0][4].load();

    set ("lfo2StepSelect", 5.0f);
    EXPECT_TRUE (p->lfoStepSelectorDirty.exchange (false));
    set ("lfo2StepValue", -37.0f);
    EXPECT_EQ (p->lfoStepTable[1][4].load(), -37.0f);
    EXPECT_EQ (p->lfoStepTable[0][4].load(), lfo1Before);
    EXPECT_FALSE (p->lfoStepSelectorDirty.load());

    // Written straight into the table, so only the read-back can bring 42 to the parameter.
    p->lfoStepTable[0][15] = 42.0f;
    set ("lfo1StepSelect", 16.0f);
    p->syncLfoStepSelector();
    EXPECT_EQ (raw (*p, "lfo1StepValue"), 42.0f);
    // LFO 2 still has step 5 selected, so its value stays at -37 when LFO 1 moves.
    EXPECT_EQ (raw (*p, "lfo2StepValue"), -37.0f);
    EXPECT_EQ (p->lfoStepTable[0][15].load(), 42.0f);
}

TEST_F (SelectorTest, ModulationAmounts)
{
    set ("modTargetSelect", 2.0f); // Steps
    set ("modSourceSelect", 3.0f); // Vel
    EXPECT_TRUE (p->modSelectorDirty.exchange (false));

    set ("modStepsVel", 25.0f);
    p->syncModAmountSelector();
    EXPECT_EQ (raw (*p, "modAmountSel"), 25.0f);
    EXPECT_EQ (raw (*p, "modStepsVel"), 25.0f);

    // The selected amount writes through to the parameter of the chosen target and source pair,
    // and another pair stays at 0.
    set ("modAmountSel", -40.0f);
    EXPECT_EQ (raw (*p, "modStepsVel"), -40.0f);
    EXPECT_EQ (raw (*p, "modTypeLfo1"), 0.0f);
}
} // namespace
