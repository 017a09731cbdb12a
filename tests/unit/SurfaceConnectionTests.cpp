// The surface connection manager of a real processor: surface parameters set as the host sets
// them, then one run of the manager, against fake Launchpads (installed before the processor is
// built) and a fake serialosc with fake monome grids.

#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/LaunchpadTestSupport.h"
#include "tests/unit/StateTestSupport.h"

#include <atomic>
#include <set>

namespace
{
using namespace quirntest;
using Model = FakeLaunchpad::Model;

struct SurfaceConnectionTest : LaunchpadFixture
{
    ScopedHome home;
    std::vector<std::unique_ptr<FakeLaunchpad>> launchpads;
    std::unique_ptr<NewProjectAudioProcessor> p;

    void addLaunchpads()
    {
        launchpads.push_back (std::make_unique<FakeLaunchpad> (ports, Model::x, "LPX MIDI", "LPX MIDI"));
        launchpads.push_back (std::make_unique<FakeLaunchpad> (ports, Model::miniMk3, "LPMiniMK3 MIDI", "LPMiniMK3 MIDI"));
        launchpads.push_back (std::make_unique<FakeLaunchpad> (ports, Model::proMk3, "LPProMK3 MIDI", "LPProMK3 MIDI"));
    }

    /** A processor whose first run of the manager is done, so that each later run applies only
        what the test changed. */
    std::unique_ptr<NewProjectAudioProcessor> makeProcessor()
    {
        auto processor = std::make_unique<NewProjectAudioProcessor>();
        processor->surfaceManagerRequest.exchange (false);
        processor->updateSurfaceConnections();
        return processor;
    }

    void set (const char* id, float value) { setParam (*p, id, value); }
    void run() { p->updateSurfaceConnections(); }

    /** The processor, its monome grid pointed at this serialosc, the monome type applied. */
    MonomeGrid& makeMonomeProcessor (const FakeSerialosc& serialosc)
    {
        p = makeProcessor();
        auto& grid = monomeGrid();
        grid.serialoscPort = serialosc.getPort();
        grid.receivePortFirst = freeUdpPort();
        set ("surfaceType", 0.0f);
        run();
        return grid;
    }

    /** The fake grids handle datagrams on their own threads: the processor's last messages
        must have arrived before a fake is destroyed. */
    void closeBeforeTheFakesGo()
    {
        p.reset();
        pumpFor (100);
    }

    LaunchpadGrid& launchpadGrid() { return p->getLaunchpadController()->getGrid(); }
    MonomeGrid& monomeGrid() { return p->getMonomeController()->grid; }

    std::vector<int> openings() const
    {
        std::vector<int> result;
        for (auto& l : launchpads)
            result.push_back (l->outputOpenings());
        return result;
    }
};

TEST_F (SurfaceConnectionTest, ALaunchpadIsChosenByIndexAndOpenedOnlyWhileConnectIsOn)
{
    addLaunchpads();
    p = makeProcessor();
    ASSERT_EQ (p->appliedSurfaceSettings.activeSurfaceType.load(), 1) << "the Launchpad is the default type";

    set ("surfaceDevIndex", 3.0f);
    run();
    EXPECT_EQ (openings(), (std::vector<int> { 0, 0, 0 }));
    EXPECT_FALSE (launchpadGrid().isConnected());

    set ("surfaceConnect", 1.0f);
    run();
    EXPECT_EQ (openings(), (std::vector<int> { 0, 0, 1 }));
    ASSERT_TRUE (launchpadGrid().isConnected());
    EXPECT_EQ (launchpadGrid().getModelKind(), LaunchpadGrid::proMk3);

    // Another index while connected moves the connection.
    set ("surfaceDevIndex", 1.0f);
    run();
    EXPECT_EQ (openings(), (std::vector<int> { 1, 0, 1 }));
    EXPECT_FALSE (launchpads[2]->outputOpen());

    // Index 0 closes; switching off closes too, and nothing reopens while it is off.
    set ("surfaceDevIndex", 0.0f);
    run();
    EXPECT_FALSE (launchpadGrid().isConnected());
    EXPECT_EQ (bytesOf (launchpads[0]->received()).back(), liveModeBytes (0x0C));

    set ("surfaceConnect", 0.0f);
    set ("surfaceDevIndex", 2.0f);
    run();
    EXPECT_EQ (openings(), (std::vector<int> { 1, 0, 1 }));
    EXPECT_EQ (p->appliedSurfaceSettings.surfaceDevIndex.load(), 2);
    EXPECT_FALSE (p->appliedSurfaceSettings.surfaceConnect.load());
}

TEST_F (SurfaceConnectionTest, ConnectWithIndexZeroTakesTheFirstFreeLaunchpadOrSaysThereIsNone)
{
    addLaunchpads();
    auto other = makeProcessor();
    ASSERT_TRUE (other->getLaunchpadController()->getGrid().rescanAndConnect());
    EXPECT_EQ (openings(), (std::vector<int> { 1, 0, 0 }));

    p = makeProcessor();
    set ("surfaceConnect", 1.0f);
    run();
    EXPECT_EQ (openings(), (std::vector<int> { 1, 1, 0 })) << "the first pair is held by the other instance";
    EXPECT_TRUE (launchpadGrid().isConnected());

    // With no Launchpad at all: the count of ports, as enumerated before and after the search.
    p.reset();
    other.reset();
    launchpads.clear();
    ports.removeAll();
    ports.addPlainOutput ("Midi Through Port-0");
    ports.addPlainInput ("Midi Through Port-0");
    p = makeProcessor();
    set ("surfaceConnect", 1.0f);
    run();
    EXPECT_FALSE (launchpadGrid().isConnected());
    EXPECT_EQ (launchpadGrid().getErrorText(), "No Launchpad (2/2 ports)");
}

TEST_F (SurfaceConnectionTest, DeviceChoicesGoToTheSurfaceOfTheTypeInForce)
{
    FakeSerialosc serialosc;
    FakeGridDevice first (16, 8), second (16, 8);
    serialosc.addDevice ("m0000001", "monome 128", first.getPort());
    serialosc.addDevice ("m0000002", "monome 128", second.getPort());
    addLaunchpads();

    auto& grid = makeMonomeProcessor (serialosc);
    ASSERT_TRUE (grid.openReceivePort());
    grid.requestDeviceList();
    ASSERT_TRUE (pumpUntil ([&] { return grid.devices.size() == 2; }));

    // The monome is contacted as soon as it is chosen, with the connect switch off.
    set ("surfaceDevIndex", 2.0f);
    run();
    ASSERT_TRUE (pumpUntil ([&] { return grid.connected; }));
    EXPECT_EQ (grid.devicePort, second.getPort());

    // Another type: the monome stays, and the next device choice goes to the Launchpad.
    set ("surfaceType", 1.0f);
    run();
    EXPECT_TRUE (grid.connected);
    set ("surfaceConnect", 1.0f);
    set ("surfaceDevIndex", 1.0f);
    run();
    EXPECT_TRUE (grid.connected);
    EXPECT_EQ (openings(), (std::vector<int> { 1, 0, 0 })) << "index and switch in one run: one opening";
    EXPECT_TRUE (launchpadGrid().isConnected());

    // Back to the monome: index 0 disconnects it and blanks it.
    set ("surfaceType", 0.0f);
    set ("surfaceDevIndex", 0.0f);
    run();
    EXPECT_FALSE (grid.connected);
    EXPECT_TRUE (launchpadGrid().isConnected());
    ASSERT_TRUE (pumpUntil ([&] { return ! second.receivedWithAddress ("/monome/grid/led/all").empty(); }));

    // An index beyond the list does nothing and sets no text.
    set ("surfaceDevIndex", 5.0f);
    run();
    pumpFor (100);
    EXPECT_FALSE (grid.connected);
    EXPECT_TRUE (grid.statusText.isEmpty());
    closeBeforeTheFakesGo();
}

TEST_F (SurfaceConnectionTest, ConnectOnForAConnectedMonomeDisconnectsThenRediscovers)
{
    FakeSerialosc serialosc;
    FakeGridDevice device (16, 8);
    serialosc.addDevice ("m0000001", "monome 128", device.getPort());
    auto& grid = makeMonomeProcessor (serialosc);

    set ("surfaceConnect", 1.0f);
    run();
    ASSERT_TRUE (pumpUntil ([&] { return grid.connected; }));

    // Off and on again between two runs is no change; off, run, on, run is.
    int connections = 0;
    p->getMonomeController()->onConnectionChanged = [&] (bool c) { connections += c ? 1 : 0; };
    set ("surfaceConnect", 0.0f);
    run();
    EXPECT_FALSE (grid.connected);
    set ("surfaceConnect", 1.0f);
    run();
    ASSERT_TRUE (pumpUntil ([&] { return grid.connected; }));
    EXPECT_EQ (connections, 1);
    closeBeforeTheFakesGo();
}

// The settings drawer shows the brightness and rotation parameters; after the processor's first
// timer tick the grid must show the same, however the instance started: on a fresh install (no
// settings file, an empty one, or one without these keys), with a project loaded before that
// tick, or with the user's own stored values. And a change of the parameter then shows.
TEST_F (SurfaceConnectionTest, AfterTheFirstTickTheGridShowsTheBrightnessAndRotationTheDrawerShows)
{
    enum class File { none, empty, otherKeys, stored };
    struct Case
    {
        const char* what;
        File file;
        bool loadProjectFirst;
        bool levels;
        int rotation;
    };
    const Case cases[] = {
        { "no settings file", File::none, false, false, 0 },
        { "an empty settings file", File::empty, false, false, 0 },
        { "a settings file without the surface keys", File::otherKeys, false, false, 0 },
        { "a project loaded before the first tick", File::otherKeys, true, false, 0 },
        { "stored brightness and rotation", File::stored, false, true, 2 },
        { "stored values and a project loaded first", File::stored, true, true, 2 },
    };

    // The project brings values that differ from every default and from the stored ones.
    auto project = []
    {
        NewProjectAudioProcessor source;
        setParam (source, "gridVariBright", 1.0f);
        setParam (source, "gridRotation", 3.0f);
        return saveState (source);
    }();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.settingsFile().getParentDirectory().deleteRecursively();
        if (c.file == File::empty)
        {
            ASSERT_TRUE (home.settingsFile().getParentDirectory().createDirectory() && home.settingsFile().create());
        }
        else if (c.file == File::otherKeys)
            home.writeSettings ({ { "colorTheme", 3 } });
        else if (c.file == File::stored)
            home.writeSettings ({ { "monomeBrightness", true }, { "monomeRotation", 2 } });

        FakeGridDevice device (16, 16);
        p = std::make_unique<NewProjectAudioProcessor>();
        if (c.loadProjectFirst)
        {
            ASSERT_TRUE (load (*p, project));
        }

        // The processor's own timer does its first work.
        ASSERT_TRUE (pumpUntil ([&] { return ! p->settingsSyncRequest.load() && ! p->surfaceManagerRequest.load(); }));
        EXPECT_EQ (raw (*p, "gridVariBright"), c.levels ? 1.0f : 0.0f);
        EXPECT_EQ (raw (*p, "gridRotation"), (float) c.rotation);

        auto& monome = *p->getMonomeController();
        monome.grid.receivePortFirst = freeUdpPort();
        ASSERT_TRUE (monome.grid.openReceivePort());
        monome.grid.selectDevice ({ "fake", "monome 256", device.getPort() });
        ASSERT_TRUE (pumpUntil ([&] { return monome.isConnected(); }));

        // Past the intro, both pages drawn. The 16 x 8 picture fills the half of the 16 x 16
        // device that its rotation turns it to: the top rows unrotated, the bottom ones upside down.
        for (int tick = 0; tick < 40; ++tick)
            monome.runTickForTesting();
        auto litRows = [&device] (int first)
        {
            bool lit = false;
            for (int y = first; y < first + 8; ++y)
                for (int x = 0; x < 16; ++x)
                    lit = lit || device.level (x, y) > 0;
            return lit;
        };
        const int shownHalf = c.rotation == 0 ? 0 : 8;
        EXPECT_TRUE (pumpUntil ([&] { return litRows (shownHalf) && ! litRows (8 - shownHalf); }));

        auto forms = [&device]
        {
            std::set<bool> levelForm;
            for (const auto& m : device.ledMessages())
                if (! m.address.endsWith ("/grid/led/all"))
                    levelForm.insert (m.address.contains ("/level/"));
            return levelForm;
        };
        EXPECT_EQ (forms(), std::set<bool> { c.levels });

        // The host (or the drawer) turns the form over: the grid redraws in the other form.
        p->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        set ("gridVariBright", c.levels ? 0.0f : 1.0f);
        p->processBlock (audio, midi);
        ASSERT_TRUE (pumpUntil ([&] { return ! p->surfaceManagerRequest.load(); }));
        EXPECT_EQ (monome.getVariBright(), ! c.levels);
        for (int tick = 0; tick < 3; ++tick)
            monome.runTickForTesting();
        auto lastIsLevelForm = [&device]
        {
            const auto leds = device.ledMessages();
            for (auto m = leds.rbegin(); m != leds.rend(); ++m)
                if (! m->address.endsWith ("/grid/led/all"))
                    return m->address.contains ("/level/");
            return false;
        };
        EXPECT_TRUE (pumpUntil ([&] { return lastIsLevelForm() == ! c.levels && litRows (shownHalf); }));

        closeBeforeTheFakesGo();
    }
}

TEST_F (SurfaceConnectionTest, DestroyingTheProcessorWhileADevicePlaysLeavesNoNoteHeld)   // also a thread-sanitizer stress
{
    addLaunchpads();
    p = makeProcessor();
    set ("mode", 1.0f);   // Arp: the surface keyboard feeds the held notes
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    p->processBlock (audio, midi);

    auto& device = *launchpads[0];
    set ("surfaceConnect", 1.0f);
    run();
    ASSERT_TRUE (launchpadGrid().isConnected());

    // Keys pressed and held, then the device goes away: every key ends.
    device.press (0, 7);
    device.press (2, 7);
    deliver (device);
    ASSERT_EQ (p->getLaunchpadController()->getHeldKeys().size(), 2u);
    set ("surfaceConnect", 0.0f);
    run();
    p->processBlock (audio, midi);
    EXPECT_TRUE (p->surfaceHeldNotes.empty());

    // A device playing from its own thread while blocks run and the processor goes away.
    set ("surfaceConnect", 1.0f);
    run();
    std::atomic<bool> stop { false };
    std::thread player ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            device.press (i % 8, 6 + (i / 8) % 2);
            device.release (i % 8, 6 + (i / 8) % 2);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        pumpMessages();
        p->getLaunchpadController()->tickForTesting();
        p->processBlock (audio, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    device.press (4, 7);
    deliver (device);
    p.reset();
    stop = true;
    player.join();
    device.flush();
    pumpMessages();
    EXPECT_FALSE (device.inputAttached());
    EXPECT_FALSE (device.outputOpen());
    expectAllSentOnMessageThread (device);
}
} // namespace
