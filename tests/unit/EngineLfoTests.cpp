// The two LFOs: every wave at known times, tempos and sample rates, free and synced; the shape,
// the Sequencer table, the random draws on a wrap, retrigger and a wild host tempo.

#include "engine/Lfo.h"
#include "tests/unit/EngineTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using quirntest::EngineFixture;

constexpr double pi = 3.14159265358979323846;

/** The waves as a listener would describe them, at phase p after shaping. */
double referenceWave (int wave, double p)
{
    switch (wave)
    {
        case LfoWave::Sine:     return std::sin (2.0 * pi * p);
        case LfoWave::RampUp:   return 2.0 * p - 1.0;
        case LfoWave::RampDown: return 1.0 - 2.0 * p;
        case LfoWave::Triangle: return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
        case LfoWave::Square:   return p < 0.5 ? 1.0 : -1.0;
        default:                return 0.0;
    }
}

struct LfoTest : EngineFixture
{
    void setLfo (int lfo, int wave, bool synced, float rateHz, int division, float depth, float shape)
    {
        const juce::String prefix = "lfo" + juce::String (lfo + 1);
        set (prefix + "Wave", (float) wave);
        set (prefix + "Sync", synced ? 1.0f : 0.0f);
        set (prefix + "RateHz", rateHz);
        set (prefix + "Div", (float) division);
        set (prefix + "Depth", depth);
        setRaw (prefix + "Shape", shape);   // the raw value, so fractions below 0.5 can be tried
        set (prefix + "Retrig", 0.0f);
    }
};

TEST_F (LfoTest, FreeRunningWavesAtKnownTimes)
{
    struct Case { int wave; double rate; int block; int blocks; float rateHz; float depth; };
    const Case cases[] = {
        { LfoWave::Sine, 48000.0, 512, 30, 1.0f, 100.0f },
        { LfoWave::RampUp, 44100.0, 256, 77, 2.5f, 100.0f },
        { LfoWave::RampDown, 96000.0, 1024, 50, 0.3f, 60.0f },
        { LfoWave::Triangle, 44100.0, 441, 130, 7.0f, 100.0f },
        { LfoWave::Square, 48000.0, 480, 37, 1.0f, 25.0f },
        { LfoWave::Square, 96000.0, 64, 1000, 3.3f, 100.0f },
        { LfoWave::Sine, 44100.0, 4096, 9, 29.0f, 80.0f },     // several cycles per block
    };

    for (const auto& c : cases)
    {
        prepare (c.rate, c.block);
        setLfo (1, c.wave, false, c.rateHz, 15, c.depth, 0.0f);
        p().lfoPhase[1] = 0.0;
        runBlocks (c.blocks);

        // The rate the engine reads back is the parameter's snapped value.
        const double rateHz = raw ("lfo2RateHz");
        const double elapsed = c.blocks * (double) c.block / c.rate;
        const double phase = std::fmod (elapsed * rateHz, 1.0);

        EXPECT_NEAR (p().lfoPhase[1], phase, 1e-6) << c.wave << " at " << c.rate;
        EXPECT_NEAR ((float) p().lfoValue[1], referenceWave (c.wave, phase) * c.depth / 100.0, 1e-4)
            << c.wave << " at " << c.rate;
    }
}

TEST_F (LfoTest, SyncedLfoRunsAtItsDivisionOfTheTempoWhenNotPlaying)
{
    struct Case { bool playHead; double bpm; int division; double expectedRate; };
    const Case cases[] = {
        { false, 0.0, 15, 0.5 },      // no play head: 120 bpm, four beats -> 0.5 Hz
        { true, 90.0, 15, 0.375 },
        { true, 140.0, 9, 140.0 / 60.0 },
        { true, 60.0, 23, 1.0 / 128.0 },
    };

    for (const auto& c : cases)
    {
        p().setPlayHead (c.playHead ? &head : nullptr);
        head.playing = false;
        head.bpm = c.bpm;
        setLfo (0, LfoWave::RampUp, true, 1.0f, c.division, 100.0f, 0.0f);
        p().lfoPhase[0] = 0.0;

        runBlocks (30);   // 30 x 512 samples at 48 kHz = 0.32 s
        const double phase = std::fmod (0.32 * c.expectedRate, 1.0);
        EXPECT_NEAR (p().lfo1Rate, c.expectedRate, 1e-9);
        EXPECT_NEAR (p().lfoPhase[0], phase, 1e-9);
        EXPECT_NEAR ((float) p().lfoValue[0], 2.0 * phase - 1.0, 1e-5);
    }
}

TEST_F (LfoTest, SyncedLfoFollowsAPlayingHost)
{
    setLfo (0, LfoWave::Triangle, true, 1.0f, 15, 100.0f, 0.0f);   // four beats
    setLfo (1, LfoWave::Square, true, 1.0f, 9, 100.0f, 0.0f);      // one beat
    head.playing = true;

    struct Case { double ppq; double phase1; double value1; double value2; };
    const Case cases[] = {
        { 5.5, 0.375, 0.5, -1.0 },      // one beat: phase 0.5 is already the lower half
        { 1.999, 0.49975, 0.999, -1.0 },
        { 2.0, 0.5, 1.0, 1.0 },
        { -1.0, 0.75, 0.0, 1.0 },       // before the song start the phase still lies in 0..1
    };

    for (const auto& c : cases)
    {
        head.ppq = c.ppq;
        runBlock();
        EXPECT_NEAR (p().lfoPhase[0], c.phase1, 1e-9) << c.ppq;
        EXPECT_NEAR ((float) p().lfoValue[0], c.value1, 1e-5) << c.ppq;
        EXPECT_FLOAT_EQ ((float) p().lfoValue[1], (float) c.value2) << c.ppq;
    }
}

TEST_F (LfoTest, AHostLoopWrapsASyncedLfoAndDrawsOnce)
{
    setLfo (0, LfoWave::Random, true, 1.0f, 15, 100.0f, 0.0f);
    setLfo (1, LfoWave::Drunk, false, 0.01f, 15, 50.0f, 0.0f);     // far too slow to wrap here
    head.playing = true;
    head.ppq = 15.9;
    runBlock();

    const float randomBefore = p().lfoRandom[0];
    const float drunkBefore = p().lfoDrunk[0];

    // A wrap takes two 32-bit outputs of the generator: Random's value in [-1, 1), then
    // Drunk's step in [-0.5, 0.5), each formed in single precision.
    p().seedRandomForTesting (1234);
    std::mt19937 reference (1234);
    const float unit1 = (float) reference() / 4294967296.0f;
    const float unit2 = (float) reference() / 4294967296.0f;
    const float expectedRandom = 2.0f * unit1 - 1.0f;
    const float expectedStep = (2.0f * unit2 - 1.0f) / 2.0f;

    head.ppq = 0.0;                 // the host loops back
    runBlock();
    EXPECT_NEAR (p().lfoPhase[0], 0.0, 1e-12);
    EXPECT_FLOAT_EQ (p().lfoRandom[0], expectedRandom);
    EXPECT_FLOAT_EQ (p().lfoDrunk[0], juce::jlimit (-1.0f, 1.0f, drunkBefore + expectedStep));
    EXPECT_FLOAT_EQ ((float) p().lfoValue[0], expectedRandom);
    EXPECT_NE (p().lfoRandom[0], randomBefore);

    // Playing on without a wrap draws nothing more.
    runBlocks (3);
    EXPECT_FLOAT_EQ (p().lfoRandom[0], expectedRandom);
    EXPECT_EQ (p().rng(), reference());
}

TEST_F (LfoTest, APositionRoundedBackIsNoWrapOfASyncedLfo)
{
    // A rounding host delivers positions on a grid of 2/15360 beat through a 32-bit float, so a
    // block can start a little before where the previous one ended. Only a real loop draws.
    setLfo (0, LfoWave::Random, true, 1.0f, 9, 100.0f, 0.0f);   // one beat
    head.playing = true;
    head.ppq = 100.5;
    runBlock();
    const float before = p().lfoRandom[0];

    for (const double back : { 2.0 / 15360.0, 1.0 / 4096.0, 1e-5 })
    {
        head.ppq = 100.5 - back;
        runBlock();
        EXPECT_FLOAT_EQ (p().lfoRandom[0], before) << back;
        head.ppq = 100.5;
        runBlock();
    }

    head.ppq = 100.25;   // a loop back by a quarter beat is a wrap
    runBlock();
    EXPECT_NE (p().lfoRandom[0], before);
}

TEST_F (LfoTest, ShapeBendsThePhase)
{
    struct Case { int wave; float shape; double ppq; double expected; };
    const Case cases[] = {
        { LfoWave::RampUp, 100.0f, 2.0, 2.0 * std::pow (0.5, 8.0) - 1.0 },      // p^8: low most of the cycle
        { LfoWave::RampUp, 100.0f, 3.8, 2.0 * std::pow (0.95, 8.0) - 1.0 },
        { LfoWave::RampUp, -100.0f, 0.4, 2.0 * std::pow (0.1, 0.125) - 1.0 },  // p^(1/8)
        { LfoWave::RampUp, 0.4f, 1.0, -0.5 },                                   // below 0.5: unbent
        { LfoWave::RampUp, -0.5f, 1.0, -0.5 },
        { LfoWave::RampUp, 0.6f, 1.0, 2.0 * std::pow (0.25, std::pow (8.0, 0.6f / 100.0)) - 1.0 },
        { LfoWave::Square, 50.0f, 2.2, 1.0 },    // 0.55^2.83 = 0.18: still the upper half
        { LfoWave::Sine, 50.0f, 2.0, std::sin (2.0 * pi * std::pow (0.5, std::pow (8.0, 0.5))) },
    };

    head.playing = true;
    for (const auto& c : cases)
    {
        setLfo (0, c.wave, true, 1.0f, 15, 100.0f, c.shape);
        head.ppq = c.ppq;
        runBlock();
        EXPECT_NEAR ((float) p().lfoValue[0], c.expected, 1e-5) << c.wave << " shape " << c.shape;
    }
}

TEST_F (LfoTest, SequencerWaveStepsThroughItsTable)
{
    for (int i = 0; i < 16; ++i)
        p().lfoStepTable[0][i].exchange ((float) (i * 10 - 70));
    p().lfoStepTable[0][2].exchange (150.0f);
    p().lfoStepTable[0][3].exchange (-130.0f);

    struct Case { float shape; double ppq; int steps; int index; double value; };
    const Case cases[] = {
        { 0.0f, 2.0, 9, 4, -0.3 },        // 9 steps; phase 0.5 is step 4
        { 0.0f, 3.99, 9, 8, 0.1 },
        { -100.0f, 3.0, 1, 0, -0.7 },     // one step holds the first value
        { 100.0f, 3.0, 16, 12, 0.5 },
        { 100.0f, 0.5, 16, 2, 1.0 },      // table values beyond 100 are clamped
        { 100.0f, 0.75, 16, 3, -1.0 },
    };

    head.playing = true;
    for (const auto& c : cases)
    {
        EXPECT_EQ (quirn::sequencerStepCount (c.shape), c.steps);
        setLfo (0, LfoWave::Sequencer, true, 1.0f, 15, 100.0f, c.shape);
        head.ppq = c.ppq;
        runBlock();
        EXPECT_EQ ((int) p().lfoStepIndex[0], c.index) << c.shape << " at " << c.ppq;
        EXPECT_NEAR ((float) p().lfoValue[0], c.value, 1e-6) << c.shape << " at " << c.ppq;
    }
}

TEST_F (LfoTest, TransportStartRetriggersOnlyTheLfosThatAskForIt)
{
    setLfo (0, LfoWave::RampUp, false, 1.0f, 15, 100.0f, 0.0f);
    setLfo (1, LfoWave::RampUp, false, 1.0f, 15, 100.0f, 0.0f);
    set ("lfo1Retrig", 1.0f);
    runBlocks (20);
    ASSERT_GT (p().lfoPhase[0], 0.1);
    const double lfo2Before = p().lfoPhase[1];

    p().freeClockPhase = 0.7;
    p().freeClockCycle = 5;
    head.playing = true;
    runBlock();

    EXPECT_EQ (p().lfoPhase[0], 0.0);
    EXPECT_EQ ((double) p().freeClockPhase, 0.0);
    EXPECT_EQ ((int64_t) p().freeClockCycle, 0);
    EXPECT_EQ ((int64_t) p().freeClockCycleSeen, -1);
    EXPECT_GT (p().lfoPhase[1], lfo2Before);   // LFO 2 ran on
}

TEST_F (LfoTest, AWildTempoCannotStallTheBlock)
{
    setLfo (0, LfoWave::Random, true, 1.0f, 0, 100.0f, 0.0f);
    setLfo (1, LfoWave::Sine, true, 1.0f, 0, 100.0f, 0.0f);
    head.playing = false;

    for (double bpm : { 1.0e12, 1.0e300, -1.0e300, std::numeric_limits<double>::infinity(), 0.0 })
    {
        head.bpm = bpm;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        runBlocks (4);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << bpm;

        for (int lfo = 0; lfo < 2; ++lfo)
        {
            EXPECT_GE (p().lfoPhase[lfo], 0.0) << bpm;
            EXPECT_LE (p().lfoPhase[lfo], 1.0) << bpm;
            EXPECT_TRUE (std::isfinite ((float) p().lfoValue[lfo])) << bpm;
        }
    }
}

TEST (LfoHelpers, PhaseWrapIsExactAndBounded)
{
    struct Case { double in; double out; bool wrapped; };
    const Case cases[] = {
        { 0.25, 0.25, false }, { 1.0, 0.0, true }, { 2.7, 2.7 - 2.0, true },
        { -0.25, 0.75, false }, { 1.0e300, 0.0, true },
    };

    for (const auto& c : cases)
    {
        double phase = c.in;
        EXPECT_EQ (quirn::wrapPhase (phase), c.wrapped) << c.in;
        EXPECT_EQ (phase, c.out) << c.in;
    }

    // Subtracting whole cycles at once matches subtracting them one by one, bit for bit.
    for (double phase = 1.0; phase < 40.0; phase += 0.37)
    {
        double stepwise = phase;
        while (stepwise >= 1.0)
            stepwise -= 1.0;
        double once = phase;
        quirn::wrapPhase (once);
        EXPECT_EQ (once, stepwise) << phase;
    }
}

TEST (LfoHelpers, DivisionIndexIsTruncatedAndClamped)
{
    EXPECT_EQ (quirn::divisionBeats (15.9f), 4.0);
    EXPECT_EQ (quirn::divisionBeats (-3.0f), 0.0625);
    EXPECT_EQ (quirn::divisionBeats (40.0f), 128.0);
    EXPECT_EQ (quirn::beatDivisionTable[1], 0.0833333);
}
} // namespace
