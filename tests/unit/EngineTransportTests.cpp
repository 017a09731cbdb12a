// Transport start and stop, the pattern clock in the four clock modes, and the LFO 1 clock with
// its step list.

#include "tests/unit/EngineTestSupport.h"

namespace
{
using quirntest::EngineFixture;
using TransportTest = EngineFixture;

TEST_F (TransportTest, BeatPositionInEachClockMode)
{
    const double b = 512.0 * 120.0 / (60.0 * 48000.0);   // beats per block

    // Host positions block by block: start at bar 3, play on, loop back, then jump forward.
    const double positions[] = { 8.0, 8.0 + b, 4.0, 4.0 + b + 2.0, 4.0 + 2.0 * b + 2.0 };

    // The Pattern clock starts at 0 and counts on through the loop; forward jumps are followed.
    const double pattern[] = { 0.0, b, 2.0 * b, 3.0 * b + 2.0, 4.0 * b + 2.0 };

    for (int clock = 0; clock < 4; ++clock)
    {
        set ("clockMode", (float) clock);
        head.playing = false;
        runBlock();
        head.playing = true;

        for (int i = 0; i < 5; ++i)
        {
            head.ppq = positions[i];
            runBlock();
            const double expected = clock == ClockMode::Pattern ? pattern[i] : positions[i];
            EXPECT_NEAR ((double) p().beatPosition, expected, 1e-9) << "clock " << clock << " block " << i;
        }
    }
}

TEST_F (TransportTest, StartAndStopResetTheStepState)
{
    // A block without a position changes nothing, not even the running flag.
    head.hasPosition = false;
    runBlock();
    EXPECT_FALSE ((bool) p().transportRunning);

    head.hasPosition = true;
    head.playing = true;
    head.ppq = 6.0;
    p().releaseNotesRequest.exchange (false);
    p().currentPlayStep = 4;
    p().stepCounter = 9;
    p().lastStepKey = 12;
    runBlock();

    EXPECT_TRUE ((bool) p().transportRunning);
    EXPECT_TRUE ((bool) p().wasPlaying);
    // The start releases what sounded at sample 0 of this block and then plays the first step.
    EXPECT_FALSE (p().releaseNotesRequest.exchange (false));
    EXPECT_EQ ((int) p().currentPlayStep, 0);
    EXPECT_EQ ((int64_t) p().stepCounter, 1);
    EXPECT_EQ ((int64_t) p().lastStepKey, 0);
    EXPECT_EQ ((double) p().patternBeatOffset, -6.0);

    // Playing on raises nothing new.
    runBlock();
    EXPECT_FALSE (p().releaseNotesRequest.exchange (false));

    // Losing the position mid-play is not a stop.
    head.hasPosition = false;
    runBlock();
    EXPECT_TRUE ((bool) p().transportRunning);
    head.hasPosition = true;

    p().currentPlayStep = 3;
    p().stepCounter = 5;
    p().lastStepKey = 7;
    p().lastSampleBeat = 1.5;
    head.playing = false;
    runBlock();

    EXPECT_FALSE ((bool) p().transportRunning);
    EXPECT_EQ ((int) p().currentPlayStep, -1);
    EXPECT_EQ ((int64_t) p().stepCounter, 0);
    EXPECT_EQ ((int64_t) p().lastStepKey, -1);
    EXPECT_EQ ((double) p().lastSampleBeat, -1.0);
    EXPECT_EQ ((double) p().patternBeatOffset, 0.0);
    EXPECT_EQ ((double) p().expectedNextPpq, -1.0);
}

// Some hosts play a little after a start and then start again where they began. Within 100 ms
// of audio that is a new start; later, or to another place, it is an ordinary jump back, through
// which the Pattern clock counts on.
TEST_F (TransportTest, AJumpBackToTheStartSoonAfterStartingStartsAgain)
{
    const double b = 512.0 * 120.0 / (60.0 * 48000.0);   // beats per block

    struct Case { int blocksBefore; double jumpTo; bool startsAgain; };
    const Case cases[] {
        { 1, 8.0, true },
        { 9, 8.0, true },           // 96 ms of audio
        { 10, 8.0, false },         // 107 ms
        { 1, 7.5, false },          // back, but not to the start
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.blocksBefore << " blocks, back to " << c.jumpTo);
        head.playing = false;
        runBlock();

        head.playing = true;
        head.ppq = 8.0;
        runBlocks (c.blocksBefore);
        const int64_t stepsBefore = p().stepCounter;

        head.ppq = c.jumpTo;
        runBlock();

        EXPECT_NEAR ((double) p().beatPosition, c.startsAgain ? 0.0 : c.blocksBefore * b, 1e-9);
        if (c.startsAgain)
        {
            EXPECT_EQ ((int64_t) p().stepCounter, 1);   // only the first step again
        }
        else
        {
            EXPECT_GE ((int64_t) p().stepCounter, stepsBefore);
        }
    }
}

// A host rounds its positions: a block may start a little before the beat the last block reached.
// That is no jump back: a step that began at the last block's end does not begin again.
TEST_F (TransportTest, APositionRoundedBackDoesNotStartAStepAgain)
{
    const double perSample = 120.0 / (60.0 * 48000.0);

    for (const auto* clock : { "Pattern", "Song" })
    {
        SCOPED_TRACE (clock);
        set ("clockMode", juce::String (clock) == "Song" ? 1.0f : 0.0f);
        head.playing = false;
        runBlock();

        // From beat 0 to the second step's first sample (6000 samples in), which ends the block.
        head.playing = true;
        head.ppq = 0.0;
        runBlock (6001);
        ASSERT_EQ ((int64_t) p().stepCounter, 2);

        // The next block starts one and a half samples before where the last one led.
        head.ppq = 6001 * perSample - 1.5 * perSample;
        runBlock (64);
        EXPECT_EQ ((int64_t) p().stepCounter, 2);
        EXPECT_EQ ((int64_t) p().lastStepKey, 1);
    }
}

TEST_F (TransportTest, PlayingWithoutQuarterNotesDoesNotMoveTheClock)
{
    head.playing = true;
    head.hasPpq = false;
    p().beatPosition = 3.25;
    runBlocks (3);
    EXPECT_TRUE ((bool) p().transportRunning);
    EXPECT_EQ ((double) p().beatPosition, 3.25);
}

//==================================================================================================
struct FreeClockTest : EngineFixture
{
    void SetUp() override
    {
        EngineFixture::SetUp();
        configureClock();
    }

    /** LFO 1 clock mode, Ramp Up synced to one beat, six steps. */
    void configureClock()
    {
        set ("clockMode", 2.0f);
        set ("lfo1Wave", 1.0f);     // Ramp Up: the clock value is the phase itself
        set ("lfo1Sync", 1.0f);
        set ("lfo1Div", 9.0f);      // one beat
        set ("lfo1Shape", 0.0f);
        set ("stepCount", 6.0f);
        p().syncParameters();
    }
};

TEST_F (FreeClockTest, FixedModeFoldsSixteenPositionsOntoTheSteps)
{
    set ("lfoStepMode", 0.0f);
    p().syncParameters();

    // 1/64 beat per sample: one cycle is 64 samples and position k lasts 4 samples.
    struct Case { int samples; int step; int64_t key; };
    const Case cases[] = {
        { 1, 0, 0 }, { 4, 1, 1 }, { 27, 0, 6 }, { 63, 3, 15 }, { 64, 0, 16 }, { 64 + 40, 4, 26 },
    };

    int advanced = 0;
    for (const auto& c : cases)
    {
        NewProjectAudioProcessor::FreeClockPosition position {};
        for (; advanced < c.samples; ++advanced)
            position = p().advanceFreeClock (1.0 / 64.0);

        EXPECT_EQ (position.step, c.step) << c.samples;
        EXPECT_EQ (position.key, c.key) << c.samples;
    }
}

TEST_F (FreeClockTest, PolyModeCutsACycleIntoTheStepsAndLatchesTheCountPerCycle)
{
    set ("lfoStepMode", 1.0f);
    p().syncParameters();

    auto advance = [this] (int samples)
    {
        NewProjectAudioProcessor::FreeClockPosition position {};
        for (int i = 0; i < samples; ++i)
            position = p().advanceFreeClock (1.0 / 64.0);
        return position;
    };

    auto position = advance (32);             // phase 0.5 of 6 steps
    EXPECT_EQ (position.step, 3);
    EXPECT_EQ (position.key, 3);

    p().activeStepCount = 4;                   // takes effect with the next cycle
    position = advance (8);                    // phase 0.625
    EXPECT_EQ (position.step, 3);
    position = advance (24 + 48);              // next cycle, phase 0.75 of 4 steps
    EXPECT_EQ (position.step, 3);
    EXPECT_EQ (position.key, 16 + 3);
    EXPECT_EQ ((int) p().freeClockStepCount, 4);
}

TEST_F (FreeClockTest, FreeRunningClockUsesTheLfoRate)
{
    set ("lfo1Sync", 0.0f);
    set ("lfo1RateHz", 3.0f);
    runBlock();                                // the block takes LFO 1's rate
    ASSERT_NEAR (p().lfo1Rate, raw ("lfo1RateHz"), 1e-9);

    p().freeClockPhase = 0.0;
    for (int i = 0; i < 4000; ++i)
        p().advanceFreeClock (123.0);          // the beat grid does not matter here
    EXPECT_NEAR ((double) p().freeClockPhase, std::fmod (4000.0 * p().lfo1Rate / 48000.0, 1.0), 1e-9);
}

TEST_F (FreeClockTest, Lfo1ShowsTheClockPhaseInThisMode)
{
    p().freeClockPhase = 0.25;
    runBlock();
    EXPECT_NEAR ((float) p().lfoValue[0], -0.5f, 1e-6);

    // The Sequencer wave's shown step follows the clock too: Fixed folds 16 positions onto 9.
    set ("lfo1Wave", 7.0f);
    p().freeClockPhase = 0.7;
    runBlock();
    EXPECT_EQ ((int) p().lfoStepIndex[0], 11 % 9);
}

TEST_F (FreeClockTest, StepListOverOneRepetition)
{
    std::vector<FreeClockStep> steps;
    double length = 0.0;

    // Fixed, six steps, one beat: 16 positions come back to the same steps after 3 cycles.
    set ("lfoStepMode", 0.0f);
    p().syncParameters();
    ASSERT_TRUE (p().buildFreeClockSteps (steps, length));
    EXPECT_DOUBLE_EQ (length, 3.0);
    ASSERT_EQ (steps.size(), 48u);
    for (size_t j = 0; j < steps.size(); ++j)
    {
        EXPECT_DOUBLE_EQ (steps[j].startBeat, j / 16.0);
        EXPECT_DOUBLE_EQ (steps[j].lengthBeats, 1.0 / 16.0);
        EXPECT_EQ (steps[j].step, (int) (j % 16) % 6) << j;
    }

    // Poly, four steps, played backwards: one entry per step.
    set ("lfoStepMode", 1.0f);
    set ("stepCount", 4.0f);
    set ("direction", 1.0f);
    p().syncParameters();
    ASSERT_TRUE (p().buildFreeClockSteps (steps, length));
    EXPECT_DOUBLE_EQ (length, 1.0);
    ASSERT_EQ (steps.size(), 4u);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_DOUBLE_EQ (steps[(size_t) j].lengthBeats, 0.25);
        EXPECT_EQ (steps[(size_t) j].step, 3 - j);
    }

    // Pendulum maps by the entry's place in the list: 0 1 2 3 2 1 0 1 ...
    set ("lfoStepMode", 0.0f);
    set ("direction", 2.0f);
    p().syncParameters();
    ASSERT_TRUE (p().buildFreeClockSteps (steps, length));
    ASSERT_EQ (steps.size(), 16u);
    const int pendulum[] = { 0, 1, 2, 3, 2, 1, 0, 1 };
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ (steps[(size_t) j].step, pendulum[j]) << j;
}

TEST_F (FreeClockTest, NoStepListWhereTheClockDoesNotRepeat)
{
    std::vector<FreeClockStep> steps { { 1.0, 1.0, 1 } };
    double length = 5.0;

    struct Case { const char* parameter; float value; };
    for (const auto& c : { Case { "lfo1Wave", 5.0f }, Case { "lfo1Wave", 6.0f }, Case { "lfo1Sync", 0.0f }, Case { "clockMode", 1.0f } })
    {
        configureClock();
        set (c.parameter, c.value);
        p().syncParameters();
        EXPECT_FALSE (p().buildFreeClockSteps (steps, length)) << c.parameter << " " << c.value;
        EXPECT_TRUE (steps.empty());
        EXPECT_EQ (length, 0.0);
    }
}
} // namespace
