// The surface connection manager of a real processor: surface parameters set as the host sets
// them, then one run of the manager, against fake Launchpads (installed before the processor is
// built) and a fake serialosc with fake monome grids.

#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/LaunchpadTestSupport.h"
#include "tests/unit/StateTestSupport.h"

#include <atomic>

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
