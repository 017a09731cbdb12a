// The per-user settings file: what a state load takes from it, and writes that several instances
// make to the one file.

#include "surfaces/MonomeController.h"
#include "tests/unit/StateTestSupport.h"

#include <chrono>
#include <thread>

namespace juce
{
// The framework's own message pump; lets the processor's timer tick on this, the message thread.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using namespace quirntest;

using SettingsTest = StateFixture;

/** Loads a state whose surface parameters differ from every default, then runs the sync the
    timer would run. */
void loadThenSync (NewProjectAudioProcessor& p)
{
    auto source = StateFixture::makeProcessor();
    setParam (*source, "surfaceType", 0.0f);
    setParam (*source, "gridRotation", 3.0f);
    setParam (*source, "gridVariBright", 1.0f);
    setParam (*source, "gridBgLevel", 2.0f);
    setParam (*source, "surfaceDevIndex", 3.0f);
    setParam (*source, "surfaceConnect", 1.0f);

    ASSERT_TRUE (load (p, saveState (*source)));
    EXPECT_EQ (raw (p, "gridRotation"), 3.0f); // loaded, not yet synced
    ASSERT_TRUE (p.settingsSyncRequest.exchange (false));
    p.syncGlobalSettings();
}

TEST_F (SettingsTest, WithoutAFileTheLoadEndsOnTheDefaults)
{
    auto p = makeProcessor();
    loadThenSync (*p);

    EXPECT_EQ (raw (*p, "surfaceType"), 1.0f);
    EXPECT_EQ (raw (*p, "gridRotation"), 0.0f);
    EXPECT_EQ (raw (*p, "gridVariBright"), 0.0f);
    EXPECT_EQ (raw (*p, "gridBgLevel"), 7.0f);
    EXPECT_EQ (raw (*p, "midiOutIndex"), 0.0f);
    EXPECT_EQ (raw (*p, "surfaceDevIndex"), 0.0f);
    EXPECT_EQ (raw (*p, "surfaceConnect"), 0.0f);

    const auto& applied = p->appliedSurfaceSettings;
    EXPECT_EQ ((int) applied.surfaceType, 1);
    EXPECT_EQ ((int) applied.activeSurfaceType, 1);
    EXPECT_EQ ((int) applied.gridBgLevel, 7);
    EXPECT_FALSE ((bool) applied.surfaceConnect);

    // What it wrote is not a change of the user's for the connection manager.
    EXPECT_FALSE (p->surfaceManagerRequest.load());
    p->syncParameters();
    EXPECT_FALSE (p->surfaceManagerRequest.load());

    // The monome keeps the constructor's own defaults, and reading wrote no file.
    EXPECT_EQ (p->getMonomeController()->getRotation(), 2);
    EXPECT_TRUE (p->getMonomeController()->getVariBright());
    EXPECT_FALSE (home.settingsFile().existsAsFile());
}

TEST_F (SettingsTest, FileValuesOverrideTheLoadedSurfaceParametersWithinTheirRanges)
{
    struct Case { juce::var type, rotation; bool bright; juce::var level; float wantType, wantRotation, wantLevel; };
    const Case cases[] = {
        { 0, 2, true, 9, 0.0f, 2.0f, 9.0f },
        { 5, -1, false, 20, 1.0f, 0.0f, 14.0f },
        { -3, 7, true, 0, 0.0f, 3.0f, 1.0f },
        // Hand-edited numbers past the int range saturate rather than wrap into range.
        { "4294967296", "-2147483648", false, "4294967298", 1.0f, 0.0f, 14.0f },
        { " 12abc", "99999999999999999999", true, "-4294967295", 1.0f, 3.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type.toString());
        home.writeSettings ({ { "surfaceType", c.type }, { "monomeRotation", c.rotation },
                              { "monomeBrightness", c.bright }, { "monomeBgLevel", c.level } });
        auto p = makeProcessor();
        loadThenSync (*p);

        EXPECT_EQ (raw (*p, "surfaceType"), c.wantType);
        EXPECT_EQ (raw (*p, "gridRotation"), c.wantRotation);
        EXPECT_EQ (raw (*p, "gridVariBright"), c.bright ? 1.0f : 0.0f);
        EXPECT_EQ (raw (*p, "gridBgLevel"), c.wantLevel);
        EXPECT_EQ ((int) p->appliedSurfaceSettings.gridRotation, (int) c.wantRotation);
    }
}

TEST_F (SettingsTest, TheSyncReadsWhatAnotherInstanceSavedSinceThisOneStarted)
{
    auto p = makeProcessor();
    auto other = makeProcessor();
    other->writeSetting ("monomeRotation", 1);

    loadThenSync (*p);
    EXPECT_EQ (raw (*p, "gridRotation"), 1.0f);
}

TEST_F (SettingsTest, WritesKeepWhatOtherInstancesWrote)
{
    // Two instances, both created before either wrote: each file object starts empty.
    auto a = makeProcessor();
    auto b = makeProcessor();

    a->writeSetting ("userThemes", "Mine|ff000000|ff111111|ff222222");
    b->writeSetting ("colorTheme", 4);
    a->writeSetting ("surfaceType", 0);

    auto file = home.readSettings();
    auto& onDisk = *file;

    EXPECT_EQ (onDisk.getValue ("userThemes"), "Mine|ff000000|ff111111|ff222222");
    EXPECT_EQ (onDisk.getIntValue ("colorTheme", -1), 4);
    EXPECT_EQ (onDisk.getIntValue ("surfaceType", -1), 0);
    EXPECT_EQ (onDisk.getFile(), home.settingsFile());

    // Each instance's own object sees the others' keys after its next write.
    EXPECT_EQ (a->getSettingsFile()->getIntValue ("colorTheme", -1), 4);
    EXPECT_FALSE (a->getSettingsFile()->needsToBeSaved());
}

// Every block compares the surface parameters with what the connection manager applied last;
// once the timer has applied them, blocks with nothing changed must not ask for it again.
TEST_F (SettingsTest, OnceTheSurfaceSettingsAreAppliedUnchangedBlocksDoNotAskAgain)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    auto runBlock = [&] { midi.clear(); p->processBlock (audio, midi); };

    runBlock();
    ASSERT_TRUE (p->surfaceManagerRequest.load()) << "a new instance applies its settings once";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (p->surfaceManagerRequest.load() && std::chrono::steady_clock::now() < deadline)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ASSERT_FALSE (p->surfaceManagerRequest.load()) << "the timer never served the request";

    for (int block = 0; block < 4; ++block)
    {
        runBlock();
        EXPECT_FALSE (p->surfaceManagerRequest.load()) << "block " << block;
    }
}

TEST_F (SettingsTest, AnUnreadableBlockSchedulesNoSync)
{
    auto p = makeProcessor();
    EXPECT_FALSE (load (*p, frame ("not a document")));
    EXPECT_FALSE (p->settingsSyncRequest.load());
}
} // namespace
