// Effective values: override, or parameter truncated plus modulation sum, rounded half away from
// zero and limited; and the modulation sums the block computes from its sources.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

#include <functional>

namespace
{
using quirntest::EngineFixture;
using EffectiveValueTest = EngineFixture;
using Getter = std::function<int (const NewProjectAudioProcessor&)>;

struct Query
{
    const char* name;
    const char* parameter;
    int target;
    int overrideSlot;   // -1: the value has no override
    Getter get;
};

const Query queries[] = {
    { "type", "type", ModTarget::Type, LiveOverrides::type, [] (auto& p) { return p.getEffectiveType(); } },
    { "density", "density", ModTarget::Density, LiveOverrides::density, [] (auto& p) { return p.getEffectiveDensity(); } },
    { "steps", "stepCount", ModTarget::Steps, LiveOverrides::stepCount, [] (auto& p) { return p.getEffectiveStepCount(); } },
    { "offset", "offset", ModTarget::Offset, -1, [] (auto& p) { return p.getEffectiveOffset(); } },
    { "accent", "accent", ModTarget::Accent, LiveOverrides::accent, [] (auto& p) { return p.getEffectiveAccent(); } },
    { "gate", "gate", ModTarget::Gate, LiveOverrides::gate, [] (auto& p) { return p.getEffectiveGate(); } },
    { "scale", "scale", ModTarget::Scale, -1, [] (auto& p) { return p.getEffectiveScale(); } },
    { "weight", "weight", ModTarget::Weight, LiveOverrides::weight, [] (auto& p) { return p.getEffectiveWeight(); } },
    { "harmDensity", "harmDensity", ModTarget::HarmDens, LiveOverrides::harmDensity, [] (auto& p) { return p.getEffectiveHarmDensity(); } },
};

const Query& query (const char* name)
{
    for (const auto& q : queries)
        if (juce::String (q.name) == name)
            return q;
    return queries[0];
}

TEST_F (EffectiveValueTest, ParameterPlusModulationSumOrOverride)
{
    struct Case { const char* query; float raw; float sum; int overrideValue; int expected; };
    const Case cases[] = {
        // truncation before modulation
        { "type", 5.9f, 0.0f, -1, 5 },
        { "type", 5.9f, 0.4f, -1, 5 },
        // halves round away from zero (a round-to-even would give 2, 4 and 0)
        { "type", 2.0f, 0.5f, -1, 3 },
        { "density", 4.0f, -1.5f, -1, 3 },
        { "offset", 0.0f, -0.5f, -1, 15 },
        { "scale", 3.0f, 2.5f, -1, 6 },
        // clamping to each range
        { "type", 16.0f, 3.0f, -1, 16 },
        { "density", 1.0f, -8.0f, -1, 1 },
        { "steps", 16.0f, 7.9f, -1, 16 },
        { "steps", 2.0f, -7.9f, -1, 1 },
        { "accent", 50.0f, 55.0f, -1, 100 },
        { "accent", 10.0f, -30.0f, -1, 0 },
        { "gate", 100.0f, 105.0f, -1, 200 },
        { "gate", 3.0f, -5.0f, -1, 1 },
        { "scale", 30.0f, 9.0f, -1, 34 },
        { "scale", 2.0f, -5.0f, -1, 0 },
        { "weight", 8.0f, 9.0f, -1, 16 },
        { "harmDensity", 4.0f, -6.0f, -1, 1 },
        // the offset wraps instead
        { "offset", 15.0f, 1.4f, -1, 0 },
        { "offset", 0.0f, -1.6f, -1, 14 },
        { "offset", 15.0f, 8.0f, -1, 7 },
        // an override replaces parameter and modulation; 0 behaves as the range's bottom
        { "type", 11.0f, 5.0f, 3, 3 },
        { "type", 11.0f, 0.0f, 0, 1 },
        { "density", 11.0f, 0.0f, 0, 1 },
        { "steps", 11.0f, 0.0f, 0, 1 },
        { "weight", 11.0f, 0.0f, 0, 1 },
        { "harmDensity", 11.0f, 0.0f, 0, 1 },
        { "gate", 100.0f, 0.0f, 0, 1 },
        { "accent", 50.0f, 0.0f, 0, 0 },
        { "type", 1.0f, 0.0f, 40, 16 },
        { "accent", 50.0f, -50.0f, 150, 100 },
        { "gate", 100.0f, 0.0f, 300, 200 },
    };

    for (const auto& c : cases)
    {
        const auto& q = query (c.query);
        auto& proc = p();

        for (auto& slot : proc.liveOverrides.slots)
            slot = -1;
        for (auto& sum : proc.modSums)
            sum = 0.0f;

        setRaw (q.parameter, c.raw);
        proc.modSums[q.target] = c.sum;
        if (c.overrideValue >= 0)
            proc.liveOverrides.slots[q.overrideSlot] = c.overrideValue;

        EXPECT_EQ (q.get (proc), c.expected) << c.query << " raw " << c.raw << " sum " << c.sum << " override " << c.overrideValue;
    }
}

TEST_F (EffectiveValueTest, RootDependsOnTheMode)
{
    struct Case { int mode; float rawRoot; int modulatedRoot; int engineRoot; int overrideValue; int expected; };
    const Case cases[] = {
        { EngineMode::Algo, 3.0f, 7, 0, -1, 7 },            // the modulated root
        { EngineMode::Arp, 3.7f, 7, 0, -1, 3 },             // the parameter, truncated, unmodulated
        { EngineMode::Counterpoint, 3.7f, 7, 0, -1, 3 },
        { EngineMode::Bass, 3.0f, 7, 9, -1, 9 },            // the detected root
        { EngineMode::Bass, 3.0f, 7, 14, -1, 11 },
        { EngineMode::Arp, 3.0f, 7, 9, 4, 4 },              // an override wins in every mode
        { EngineMode::Algo, 3.0f, 7, 9, 0, 0 },
        { EngineMode::Bass, 3.0f, 7, 9, 15, 11 },
    };

    for (const auto& c : cases)
    {
        auto& proc = p();
        proc.engineSettings.mode = c.mode;
        setRaw ("rootNote", c.rawRoot);
        proc.modulatedRoot = c.modulatedRoot;
        proc.engineSettings.rootNote = c.engineRoot;
        proc.liveOverrides.slots[LiveOverrides::root] = c.overrideValue;
        EXPECT_EQ (proc.getEffectiveRoot(), c.expected) << "mode " << c.mode << " override " << c.overrideValue;
    }
}

TEST_F (EffectiveValueTest, FloatTypeAndDensityAreNotRounded)
{
    setRaw ("type", 5.9f);
    p().modSums[ModTarget::Type] = 0.3f;
    EXPECT_NEAR (p().getEffectiveTypeFloat(), 6.2f, 1e-5);

    setRaw ("density", 15.5f);
    p().modSums[ModTarget::Density] = 2.0f;
    EXPECT_FLOAT_EQ (p().getEffectiveDensityFloat(), 16.0f);

    p().liveOverrides.slots[LiveOverrides::density] = 0;
    EXPECT_FLOAT_EQ (p().getEffectiveDensityFloat(), 1.0f);
}

TEST_F (EffectiveValueTest, VelocitiesFollowTheAccent)
{
    struct Case { int accent; int soft; int accented; };
    const Case cases[] = { { 0, 100, 100 }, { 100, 40, 127 }, { 50, 70, 113 }, { 33, 81, 108 } };

    for (const auto& c : cases)
    {
        p().engineSettings.accent = c.accent;
        EXPECT_EQ (p().softVelocity(), c.soft) << c.accent;
        EXPECT_EQ (p().accentVelocity(), c.accented) << c.accent;
    }
}

//==================================================================================================
// Sums computed by a block from the LFOs, aftertouch and velocity, seen through the getters.

struct ModulationTest : EngineFixture
{
    void SetUp() override
    {
        EngineFixture::SetUp();

        // LFO 1 as a constant +1 and LFO 2 as a constant -1: Square waves, free running so slow
        // that they stay in the first and second half of their cycle.
        set ("lfo1Wave", 4.0f);
        set ("lfo1Sync", 0.0f);
        set ("lfo1RateHz", 0.01f);
        set ("lfo2Wave", 4.0f);
        set ("lfo2Sync", 0.0f);
        set ("lfo2RateHz", 0.01f);
        p().lfoPhase[0] = 0.1;
        p().lfoPhase[1] = 0.6;
    }

    void sendAftertouch (int pressure)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, pressure), 0);
        runBlock();
    }

    void sendNoteOn (int velocity)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity), 0);
        runBlock();
    }
};

TEST_F (ModulationTest, AftertouchAndVelocityAreBipolarAroundTheMiddle)
{
    set ("type", 11.0f);
    set ("modTypeAT", 100.0f);

    // Nothing received yet: the source sits in the middle and moves nothing.
    runBlock();
    EXPECT_EQ (p().getEffectiveType(), 11);

    sendAftertouch (0);
    EXPECT_EQ (p().getEffectiveType(), 3);

    sendAftertouch (127);
    EXPECT_EQ (p().getEffectiveType(), 16);

    // The value persists across blocks without new messages.
    runBlock();
    EXPECT_EQ (p().getEffectiveType(), 16);

    set ("gate", 100.0f);
    set ("modGateVel", -50.0f);
    sendNoteOn (127);
    EXPECT_EQ (p().getEffectiveGate(), 48);   // 100 - 0.5 x 105 = 47.5, away from zero: 48
}

TEST_F (ModulationTest, SumsAddEverySourceScaledPerTarget)
{
    struct Case { const char* parameter; float base; const char* amounts[2]; float amountValues[2]; int expected; const char* getter; };
    const Case cases[] = {
        // LFO 1 (+1) at 50 on density: +4; LFO 2 (-1) at 25: -2
        { "density", 10.0f, { "modDensityLfo1", "modDensityLfo2" }, { 50.0f, 25.0f }, 12, "density" },
        // accent scale 55: +1 x 100% = +55, -1 x 20% = -11
        { "accent", 20.0f, { "modAccentLfo1", "modAccentLfo2" }, { 100.0f, 20.0f }, 64, "accent" },
        // scale target 18: +1 x 10% = 1.8 -> 2
        { "scale", 4.0f, { "modScaleLfo1", "modScaleLfo2" }, { 10.0f, 0.0f }, 6, "scale" },
        // weight: -1 x -100% = +8
        { "weight", 3.0f, { "modWeightLfo2", "modWeightLfo1" }, { -100.0f, 0.0f }, 11, "weight" },
        // harmonic density: 8 x (0.3 - 0.3) = 0
        { "harmDensity", 9.0f, { "modHarmDensLfo1", "modHarmDensLfo2" }, { 30.0f, 30.0f }, 9, "harmDensity" },
        // steps: 8 x (1 + 1) x 0.75 = 12 below 16
        { "stepCount", 16.0f, { "modStepsLfo1", "modStepsLfo2" }, { -75.0f, 75.0f }, 4, "steps" },
    };

    for (const auto& c : cases)
    {
        set (c.parameter, c.base);
        set (c.amounts[0], c.amountValues[0]);
        set (c.amounts[1], c.amountValues[1]);
        runBlock();
        EXPECT_EQ (query (c.getter).get (p()), c.expected) << c.parameter;
        set (c.amounts[0], 0.0f);
        set (c.amounts[1], 0.0f);
    }
}

TEST_F (ModulationTest, BlockValuesAreTakenIntoTheEngineCopy)
{
    set ("accent", 30.0f);
    set ("modAccentLfo1", 20.0f);   // +11
    set ("offset", 3.0f);
    set ("modOffsetLfo1", 25.0f);   // +2
    runBlock();

    EXPECT_EQ ((int) p().engineSettings.accent, 41);
    EXPECT_EQ ((int) p().engineSettings.offset, 5);
    EXPECT_EQ (p().getDisplayOffset(), 5);   // the modulated offset, 3 + 2 past the hysteresis
    EXPECT_FALSE ((bool) p().modulatedValuesInUse);
}

TEST_F (ModulationTest, RootFollowsItsSumWithHysteresis)
{
    // Root scale 6 at amount 20: sum = 1.2 x (2p / 127 - 1) for aftertouch pressure p.
    set ("rootNote", 0.0f);
    set ("modRootAT", 20.0f);

    struct Step { int pressure; int root; };
    const Step steps[] = {
        { 95, 0 },    // sum 0.595: not yet past 0.6
        { 96, 1 },    // 0.614: one up
        { 87, 1 },    // 0.444: below one half, but inside the band: stays
        { 82, 0 },    // 0.350: back down
        { 127, 1 },   // 1.2: one up (floor of 1.6)
        { 0, 0 },     // -1.2: clamped at 0
    };

    for (const auto& s : steps)
    {
        sendAftertouch (s.pressure);
        EXPECT_EQ ((int) p().modulatedRoot, s.root) << "pressure " << s.pressure;
        EXPECT_EQ (p().getEffectiveRoot(), s.root) << "pressure " << s.pressure;
    }

    // Without any Root amount the root is the parameter again.
    set ("modRootAT", 0.0f);
    set ("rootNote", 5.0f);
    runBlock();
    EXPECT_EQ ((int) p().modulatedRoot, 5);
}

TEST_F (ModulationTest, ModulatedOffsetWrapsAndKeepsItsHysteresis)
{
    // Offset scale 8 at amount 100 with aftertouch: sum = 8 x (2p / 127 - 1).
    set ("offset", 14.0f);
    set ("modOffsetAT", 100.0f);

    struct Step { int pressure; int offset; };
    const Step steps[] = {
        { 64, 14 },    // sum 0.063
        { 76, 15 },    // sum 1.575: floor(1.975) = one up
        { 80, 16 & 15 },// sum 2.08: d = 1.08 -> one more, wraps to 0
        { 0, 6 },      // sum -8: 14 - 8
    };

    for (const auto& s : steps)
    {
        sendAftertouch (s.pressure);
        EXPECT_EQ ((int) p().modulatedOffset, s.offset) << "pressure " << s.pressure;
    }
}
} // namespace
