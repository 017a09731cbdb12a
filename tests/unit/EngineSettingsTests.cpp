// The engine's copy of the parameters: weight flags, pending step counts, release requests,
// output channels and mutes, the surface request and the values a running block protects.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

namespace
{
using quirntest::EngineFixture;
using EngineSettingsTest = EngineFixture;

int flaggedCount (const NewProjectAudioProcessor& p)
{
    int n = 0;
    for (const auto& f : p.weightedStepFlags)
        n += f;
    return n;
}

TEST_F (EngineSettingsTest, WeightPutsItsThresholdOfCellsOnLineB)
{
    // Threshold for weight 1..16: no weight gives eight cells.
    const int expected[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16 };

    for (int weight = 1; weight <= 16; ++weight)
    {
        set ("weight", (float) weight);
        p().syncParameters();

        // With the default order 0..15 the first T cells take line B.
        for (int cell = 0; cell < 16; ++cell)
            EXPECT_EQ ((int) p().weightedStepFlags[cell], cell < expected[weight - 1] ? 1 : 0)
                << "weight " << weight << " cell " << cell;
    }
}

TEST_F (EngineSettingsTest, WeightOverrideReplacesParameterAndModulation)
{
    struct Case { float weight; int overrideValue; float weightSum; int flagged; };
    const Case cases[] = {
        { 8.0f, -1, 0.0f, 7 },
        { 8.0f, -1, 1.4f, 9 },      // 9.4 rounds to weight 9
        { 8.0f, -1, 0.5f, 9 },      // 8.5 rounds away from zero, to 9
        { 8.0f, -1, -20.0f, 0 },    // limited to weight 1
        { 8.0f, 0, 5.0f, 0 },       // an override of 0 means no cell on line B
        { 1.0f, 16, -5.0f, 16 },    // 16 puts every cell on line B whatever the parameter says
        { 16.0f, 2, 0.0f, 1 },
        { 16.0f, 40, 0.0f, 16 },
    };

    for (const auto& c : cases)
    {
        set ("weight", c.weight);
        p().liveOverrides.slots[LiveOverrides::weight] = c.overrideValue;
        p().modSums[ModTarget::Weight] = c.weightSum;
        p().syncParameters();
        EXPECT_EQ (flaggedCount (p()), c.flagged) << c.weight << " / " << c.overrideValue << " / " << c.weightSum;
    }
}

TEST_F (EngineSettingsTest, WeightOrderDecidesWhichCellsMoveFirst)
{
    for (int k = 0; k < 16; ++k)
        p().engineSettings.weightOrder[k] = 15 - k;

    set ("weight", 2.0f);   // threshold 1
    p().syncParameters();
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_EQ ((int) p().weightedStepFlags[cell], cell == 15 ? 1 : 0) << cell;

    set ("weight", 9.0f);   // threshold 9: cells 15 down to 7
    p().syncParameters();
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_EQ ((int) p().weightedStepFlags[cell], cell >= 7 ? 1 : 0) << cell;

    // A cell missing from the order counts as first in it.
    p().engineSettings.weightOrder[0] = 14;   // 15 is gone, 14 appears twice
    set ("weight", 2.0f);
    p().syncParameters();
    EXPECT_EQ ((int) p().weightedStepFlags[15], 1);
    EXPECT_EQ ((int) p().weightedStepFlags[14], 1);
    EXPECT_EQ (flaggedCount (p()), 2);
}

TEST_F (EngineSettingsTest, ModeChangeRequestsOneRelease)
{
    p().releaseNotesRequest.exchange (false);
    p().syncParameters();
    EXPECT_FALSE (p().releaseNotesRequest.exchange (false));

    set ("mode", 1.0f);
    p().syncParameters();
    EXPECT_TRUE (p().releaseNotesRequest.exchange (false));
    EXPECT_EQ ((int) p().engineSettings.mode, 1);

    p().syncParameters();
    EXPECT_FALSE (p().releaseNotesRequest.exchange (false));
}

TEST_F (EngineSettingsTest, MutingAnOutputRequestsItsReleaseOnce)
{
    struct Step { bool muted; int maskAfter; };
    const Step steps[] = { { true, 1 << 2 }, { true, 0 }, { false, 0 }, { true, 1 << 2 } };

    for (const auto& step : steps)
    {
        set ("cpMute2", step.muted ? 1.0f : 0.0f);
        p().syncParameters();
        EXPECT_EQ (p().muteReleaseMask.exchange (0), step.maskAfter);
        EXPECT_EQ ((bool) p().cpMutes[2], step.muted);
    }
}

TEST_F (EngineSettingsTest, OutputChannelsAndTransposesFollowTheirParameters)
{
    // Every voice block starts on its own output's channel.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((int) p().voiceBlocks[i].channel, i + 1);

    set ("cpChan3", 7.0f);
    set ("cpTrans4", -36.0f);
    p().syncParameters();
    EXPECT_EQ (p().cpChannels[2].load(), 7);
    EXPECT_EQ ((int) p().voiceBlocks[2].channel, 7);
    EXPECT_EQ ((int) p().cpTransposes[3], -36);

    // Unchanged parameters leave a channel set elsewhere (a state load) alone.
    p().voiceBlocks[1].channel = 12;
    p().syncParameters();
    EXPECT_EQ ((int) p().voiceBlocks[1].channel, 12);
}

TEST_F (EngineSettingsTest, StepCountChangeWaitsWhileTheTransportRuns)
{
    head.playing = true;
    runBlocks (2);
    ASSERT_TRUE ((bool) p().transportRunning);

    set ("stepCount", 12.0f);
    set ("polymeterReset", 2.0f);
    runBlock();
    EXPECT_EQ ((int) p().activeStepCount, 16);
    EXPECT_EQ ((int) p().pendingStepCount, 12);
    EXPECT_EQ ((int) p().activePolymeterReset, 0);
    EXPECT_EQ ((int) p().pendingPolymeterReset, 2);

    // Steps modulation or a step-count override takes over: nothing becomes pending.
    p().pendingStepCount = -1;
    set ("modStepsLfo2", 1.0f);
    set ("stepCount", 10.0f);
    runBlock();
    EXPECT_EQ ((int) p().pendingStepCount, -1);

    set ("modStepsLfo2", 0.0f);
    p().liveOverrides.slots[LiveOverrides::stepCount] = 4;
    runBlock();
    EXPECT_EQ ((int) p().pendingStepCount, -1);

    // Stopped, the count applies at once.
    p().liveOverrides.slots[LiveOverrides::stepCount] = -1;
    head.playing = false;
    runBlocks (2);
    EXPECT_EQ ((int) p().activeStepCount, 10);
    EXPECT_EQ ((int) p().activePolymeterReset, 2);
    EXPECT_EQ ((int) p().pendingStepCount, -1);
    EXPECT_EQ ((int) p().pendingPolymeterReset, -1);
}

TEST_F (EngineSettingsTest, BassModeKeepsTheDetectedRoot)
{
    set ("mode", 2.0f);
    p().syncParameters();
    p().engineSettings.rootNote = 9;    // as chord detection would

    set ("rootNote", 4.0f);
    p().syncParameters();
    EXPECT_EQ ((int) p().engineSettings.rootNote, 9);

    // The first sync after leaving Bass mode still sees the old mode.
    set ("mode", 0.0f);
    p().syncParameters();
    EXPECT_EQ ((int) p().engineSettings.rootNote, 9);
    p().syncParameters();
    EXPECT_EQ ((int) p().engineSettings.rootNote, 4);
}

TEST_F (EngineSettingsTest, ARunningBlockKeepsItsModulatedValues)
{
    auto& e = p().engineSettings;
    p().modulatedValuesInUse = true;
    e.accent = 77; e.gate = 150; e.offset = 9; e.rootNote = 5; e.scale = 20;

    set ("accent", 10.0f); set ("gate", 20.0f); set ("offset", 1.0f); set ("rootNote", 2.0f); set ("scale", 3.0f);
    set ("swing", 40.0f);
    p().syncParameters();

    EXPECT_EQ ((int) e.accent, 77);
    EXPECT_EQ ((int) e.gate, 150);
    EXPECT_EQ ((int) e.offset, 9);
    EXPECT_EQ ((int) e.rootNote, 5);
    EXPECT_EQ ((int) e.scale, 20);
    EXPECT_EQ ((int) e.swing, 40);   // everything else is copied as usual

    p().modulatedValuesInUse = false;
    p().syncParameters();
    EXPECT_EQ ((int) e.accent, 10);
    EXPECT_EQ ((int) e.gate, 20);
    EXPECT_EQ ((int) e.offset, 1);
    EXPECT_EQ ((int) e.rootNote, 2);
    EXPECT_EQ ((int) e.scale, 3);
}

TEST_F (EngineSettingsTest, SurfaceParameterChangeRaisesTheManagerRequest)
{
    // As if the connection manager had applied the current parameters.
    auto& applied = p().appliedSurfaceSettings;
    applied.surfaceType = (int) raw ("surfaceType");
    applied.gridRotation = (int) raw ("gridRotation");
    applied.gridVariBright = raw ("gridVariBright") > 0.5f;
    applied.gridBgLevel = (int) raw ("gridBgLevel");
    applied.midiOutIndex = (int) raw ("midiOutIndex");
    applied.surfaceDevIndex = (int) raw ("surfaceDevIndex");
    applied.surfaceConnect = raw ("surfaceConnect") > 0.5f;
    p().surfaceManagerRequest.exchange (false);

    p().syncParameters();
    EXPECT_FALSE (p().surfaceManagerRequest.load());

    set ("surfaceDevIndex", 3.0f);
    p().syncParameters();
    EXPECT_TRUE (p().surfaceManagerRequest.exchange (false));

    applied.surfaceDevIndex = 3;
    p().syncParameters();
    EXPECT_FALSE (p().surfaceManagerRequest.load());
}

TEST_F (EngineSettingsTest, ConversionsTruncateAndSwitchAboveOneHalf)
{
    setRaw ("swing", 39.9f);
    setRaw ("transpose", -2.7f);
    setRaw ("tieMode", 0.5f);
    setRaw ("slideCc", 0.51f);
    p().syncParameters();
    EXPECT_EQ ((int) p().engineSettings.swing, 39);
    EXPECT_EQ ((int) p().engineSettings.transpose, -2);
    EXPECT_FALSE ((bool) p().engineSettings.tieMode);
    EXPECT_TRUE ((bool) p().engineSettings.slideCc);
}
} // namespace
