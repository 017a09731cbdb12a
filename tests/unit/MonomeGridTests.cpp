// The monome grid against a fake serialosc and fake grid devices on loopback UDP: discovery and
// connection, socket binding, LED output with rotations, and hostile input.

#include "surfaces/MonomeGrid.h"
#include "surfaces/OscPacket.h"
#include "tests/support/MonomeFakes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace quirntest;

namespace
{
struct MonomeGridTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    /** A grid whose serialosc and receive range are free loopback ports of this process. */
    std::unique_ptr<MonomeGrid> makeGrid (int serialoscPort = 0)
    {
        auto grid = std::make_unique<MonomeGrid>();
        grid->serialoscPort = serialoscPort > 0 ? serialoscPort : freeUdpPort();
        grid->receivePortFirst = freeUdpPort();
        grid->receivePortCount = 20;
        return grid;
    }

    /** A grid with the given rotation and form, connected to the device; null when it failed. */
    std::unique_ptr<MonomeGrid> connectedGrid (FakeGridDevice& device, int rotation, bool levels)
    {
        auto grid = makeGrid();
        grid->rotation = rotation;
        grid->variableBrightness = levels;
        return connect (*grid, device) ? std::move (grid) : nullptr;
    }

    /** Selects the device directly and waits for its size reply. */
    static bool connect (MonomeGrid& grid, FakeGridDevice& device)
    {
        if (! grid.openReceivePort())
            return false;
        grid.selectDevice ({ "fake", "monome 128", device.getPort() });
        return pumpUntil ([&] { return grid.connected; });
    }
};

juce::String procNetUdp()
{
    std::ifstream in ("/proc/net/udp");
    std::stringstream text;
    text << in.rdbuf();
    return juce::String (text.str());
}
} // namespace

TEST_F (MonomeGridTest, DiscoveryConnectsOnTheFirstSizeReplyOnly)
{
    FakeSerialosc serialosc;
    FakeGridDevice device (16, 8);
    device.setAnswersInfo (false);
    serialosc.addDevice ("m0000001", "monome 128", device.getPort());

    auto grid = makeGrid (serialosc.getPort());
    int connections = 0, lists = 0;
    grid->onConnection = [&] (bool on) { connections += on ? 1 : 100; };
    grid->onDeviceListChanged = [&] { ++lists; };

    grid->startDiscovery();
    ASSERT_NE (grid->receivePort, 0);
    ASSERT_TRUE (pumpUntil ([&] { return device.receivedCount() >= 4; }));

    auto list = serialosc.received();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].address, "/serialosc/list");
    EXPECT_EQ (list[0].tags, "si");
    EXPECT_EQ (list[0].strings[0], "127.0.0.1");
    EXPECT_EQ (list[0].ints[0], grid->receivePort);

    auto sys = device.received();
    ASSERT_EQ (sys.size(), 4u);
    const char* addresses[] { "/sys/host", "/sys/port", "/sys/prefix", "/sys/info" };
    const char* tags[] { "s", "i", "s", "" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sys[(size_t) i].address, addresses[i]);
        EXPECT_EQ (sys[(size_t) i].tags, tags[i]);
    }
    EXPECT_EQ (sys[0].strings[0], "127.0.0.1");
    EXPECT_EQ (sys[1].ints[0], grid->receivePort);
    EXPECT_EQ (sys[2].strings[0], "/monome");

    ASSERT_EQ (grid->devices.size(), 1u);
    EXPECT_EQ (grid->devices[0].id, "m0000001");
    EXPECT_EQ (grid->devices[0].port, device.getPort());
    EXPECT_EQ (lists, 1);

    // Every other reply leaves it unconnected; the size reply connects, with every cell stale.
    device.sendToApp (juce::OSCMessage ("/sys/id", juce::String ("m0000001")));
    device.sendToApp (juce::OSCMessage ("/sys/prefix", juce::String ("/quirn")));
    pumpFor (100);
    EXPECT_FALSE (grid->connected);
    EXPECT_EQ (grid->prefix, "/quirn");

    device.sendToApp (juce::OSCMessage ("/sys/size", 16, 8));
    ASSERT_TRUE (pumpUntil ([&] { return grid->connected; }));
    EXPECT_EQ (connections, 1);
    EXPECT_EQ (grid->width, 16);
    EXPECT_EQ (grid->ledCache[7][15], -1);

    // A later size changes only the size.
    grid->setLed (3, 2, 9);
    device.sendToApp (juce::OSCMessage ("/sys/size", 8, 8));
    ASSERT_TRUE (pumpUntil ([&] { return grid->width == 8; }));
    EXPECT_EQ (connections, 1);
    EXPECT_EQ (grid->ledCache[2][3], 9);
    EXPECT_EQ (grid->ledCache[0][0], -1);

    grid->disconnect();
    EXPECT_EQ (connections, 101);
    EXPECT_FALSE (grid->connected);
    EXPECT_EQ (grid->receivePort, 0);
    EXPECT_EQ (grid->devices.size(), 1u); // the list and the selection stay
    EXPECT_EQ (grid->deviceId, "m0000001");
}

TEST_F (MonomeGridTest, InAConnectingScanTheLastReportWinsAndListScansOnlyList)
{
    FakeSerialosc serialosc;
    FakeGridDevice first (8, 8), second (8, 8);
    serialosc.addDevice ("first", "", first.getPort());
    serialosc.addDevice ("second", "monome 64", second.getPort());

    auto grid = makeGrid (serialosc.getPort());
    grid->requestDeviceList();
    ASSERT_TRUE (pumpUntil ([&] { return grid->devices.size() == 2; }));
    pumpFor (100);
    EXPECT_FALSE (grid->connected);
    EXPECT_EQ (first.receivedCount(), 0u);

    grid->startDiscovery();
    ASSERT_TRUE (pumpUntil ([&] { return grid->connected && second.receivedWithAddress ("/sys/info").size() == 1; }));
    EXPECT_EQ (grid->deviceId, "second");
    EXPECT_EQ (grid->devicePort, second.getPort());
    EXPECT_EQ (grid->devices.size(), 2u); // a second report of a known id adds nothing

    grid->rotation = 0;
    grid->setLed (1, 1, 15);
    ASSERT_TRUE (pumpUntil ([&] { return second.level (1, 1) == 15; }));
    EXPECT_TRUE (first.ledMessages().empty());
}

TEST_F (MonomeGridTest, DisconnectOfAGridThatNeverConnectedSendsNothing)
{
    FakeGridDevice device (8, 8);
    device.setAnswersInfo (false);
    auto grid = makeGrid();
    int calls = 0;
    grid->onConnection = [&] (bool) { ++calls; };

    ASSERT_TRUE (grid->openReceivePort());
    grid->selectDevice ({ "x", "", device.getPort() });
    ASSERT_TRUE (pumpUntil ([&] { return device.receivedCount() == 4; }));

    grid->disconnect();
    grid->clearAll();
    grid->setLed (0, 0, 15);
    pumpFor (100);
    EXPECT_EQ (device.receivedCount(), 4u);
    EXPECT_EQ (calls, 0);

    // With no device selected, a size reply from anyone connects nothing.
    ASSERT_TRUE (grid->openReceivePort());
    device.sendTo (grid->receivePort, juce::OSCMessage ("/sys/size", 8, 8));
    pumpFor (100);
    EXPECT_FALSE (grid->connected);
    EXPECT_EQ (calls, 0);
}

TEST_F (MonomeGridTest, TheReceivePortIsLoopbackOnlyAndExclusive)
{
    auto grid = makeGrid();
    ASSERT_TRUE (grid->openReceivePort());
    const int port = grid->receivePort;

    EXPECT_TRUE (procNetUdp().contains ("0100007F:" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4)));
    EXPECT_FALSE (procNetUdp().contains ("00000000:" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4)));

    // A socket that asks for address reuse takes neither the port nor its traffic.
    juce::DatagramSocket reusing (false);
    EXPECT_FALSE (reusing.bindToPort (port));
    juce::DatagramSocket reusingLoopback (false);
    EXPECT_FALSE (reusingLoopback.bindToPort (port, "127.0.0.1"));

    // A second grid with the same range gets a port of its own.
    auto other = makeGrid();
    other->receivePortFirst = grid->receivePortFirst;
    ASSERT_TRUE (other->openReceivePort());
    EXPECT_NE (other->receivePort, port);
}

TEST_F (MonomeGridTest, AFullyTakenRangeReportsAndSendsNothing)
{
    FakeSerialosc serialosc;

    // Three consecutive loopback ports held by this test.
    std::vector<std::unique_ptr<juce::DatagramSocket>> held;
    int first = -1;
    for (int attempt = 0; attempt < 50 && first < 0; ++attempt)
    {
        held.clear();
        const int base = freeUdpPort();
        bool all = base > 0 && base < 65000;
        for (int i = 0; all && i < 3; ++i)
        {
            auto s = std::make_unique<juce::DatagramSocket> (false);
            s->setEnablePortReuse (false);
            all = s->bindToPort (base + i, "127.0.0.1");
            held.push_back (std::move (s));
        }
        if (all)
            first = base;
    }
    ASSERT_GT (first, 0);

    auto grid = makeGrid (serialosc.getPort());
    grid->receivePortFirst = first;
    grid->receivePortCount = 3;

    grid->startDiscovery();
    EXPECT_EQ (grid->statusText, "Could not open a UDP receive port");
    EXPECT_EQ (grid->receivePort, 0);
    pumpFor (100);
    EXPECT_EQ (serialosc.receivedCount(), 0u);

    // No serialosc listening is not detected by UDP; an impossible port is reported.
    auto lonely = makeGrid();
    lonely->serialoscPort = 0;
    lonely->startDiscovery();
    EXPECT_EQ (lonely->statusText, "Could not reach serialosc on port 0");
}

TEST_F (MonomeGridTest, LedMessagesFollowTheCacheTheFormAndTheRotation)
{
    struct Case
    {
        const char* name;
        int w, h, rotation;
        bool levels;
        int x, y, level;
        const char* address;  // expected message, below the prefix
        int dx, dy, value;
    };

    const Case cases[] {
        { "level form", 16, 8, 0, true, 3, 2, 9, "/grid/led/level/set", 3, 2, 9 },
        { "level clamped", 16, 8, 0, true, 3, 2, 40, "/grid/led/level/set", 3, 2, 15 },
        { "on/off form", 16, 8, 0, false, 3, 2, 9, "/grid/led/set", 3, 2, 1 },
        { "stale cell sends a zero", 16, 8, 0, true, 4, 4, 0, "/grid/led/level/set", 4, 4, 0 },
        { "16x8 rotation 2", 16, 8, 2, true, 15, 7, 5, "/grid/led/level/set", 0, 0, 5 },
        { "16x8 rotation 1 is unrotated", 16, 8, 1, true, 2, 1, 5, "/grid/led/level/set", 2, 1, 5 },
        { "8x8 rotation 1", 8, 8, 1, true, 0, 0, 5, "/grid/led/level/set", 7, 0, 5 },
        { "8x8 rotation 3", 8, 8, 3, true, 0, 0, 5, "/grid/led/level/set", 0, 7, 5 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeGridDevice device (c.w, c.h);
        auto grid = connectedGrid (device, c.rotation, c.levels);
        ASSERT_TRUE (grid != nullptr);

        grid->setLed (c.x, c.y, c.level);
        ASSERT_TRUE (pumpUntil ([&] { return device.ledMessages().size() == 1; }));
        auto m = device.ledMessages()[0];
        EXPECT_EQ (m.address, "/monome" + juce::String (c.address));
        EXPECT_EQ (m.tags, "iii");
        EXPECT_EQ (m.ints, (std::vector<int> { c.dx, c.dy, c.value }));

        // The same value again, or a level the on/off form shows the same, sends nothing.
        grid->setLed (c.x, c.y, c.level);
        if (! c.levels)
            grid->setLed (c.x, c.y, 4);
        // clearLed of an undrawn (stale) cell sends a zero, of a dark cell nothing.
        grid->clearLed (c.x == 0 ? 1 : 0, 0);
        grid->clearLed (c.x == 0 ? 1 : 0, 0);
        ASSERT_TRUE (pumpUntil ([&] { return device.ledMessages().size() >= 2; }));
        pumpFor (30);
        EXPECT_EQ (device.ledMessages().size(), 2u);

        // Out of the logical range: nothing, and the cache keeps its range.
        grid->setLed (16, 0, 15);
        grid->setLed (0, -1, 15);
        grid->setLed (0, 8, 15);
    }
}

TEST_F (MonomeGridTest, ABatchSendsOneMapPerBlockThatShowsTheLogicalPage)
{
    struct Case
    {
        const char* name;
        int w, h, rotation;
        bool levels;
        int maps;
    };

    const Case cases[] {
        { "16x8", 16, 8, 0, true, 2 },
        { "16x8 on/off", 16, 8, 0, false, 2 },
        { "16x8 rotation 2", 16, 8, 2, true, 2 },
        { "8x8 rotation 1", 8, 8, 1, true, 1 },
        { "16x16 rotation 0", 16, 16, 0, true, 2 },
        { "16x16 rotation 1", 16, 16, 1, true, 2 },
        { "16x16 rotation 2", 16, 16, 2, true, 2 },
        { "16x16 rotation 3", 16, 16, 3, false, 2 },
        { "8x16 rotation 2", 8, 16, 2, true, 1 },
    };

    // The device cell that shows logical (x, y), worked out by hand for each rotation.
    auto deviceCell = [] (const Case& c, int x, int y) -> std::pair<int, int>
    {
        const bool square = c.w == c.h;
        switch (c.rotation)
        {
            case 1: return square ? std::make_pair (c.w - 1 - y, x) : std::make_pair (x, y);
            case 2: return { c.w - 1 - x, c.h - 1 - y };
            case 3: return square ? std::make_pair (y, c.w - 1 - x) : std::make_pair (x, y);
            default: return { x, y };
        }
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeGridDevice device (c.w, c.h);
        auto grid = connectedGrid (device, c.rotation, c.levels);
        ASSERT_TRUE (grid != nullptr);

        auto levelOf = [&] (int x, int y) { return c.levels ? 1 + (x + 3 * y) % 15 : ((x + y) % 2) * 15; };

        grid->beginBatch();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                grid->setLed (x, y, levelOf (x, y));
        pumpFor (30);
        EXPECT_TRUE (device.ledMessages().empty()) << "a batch only fills the cache";
        grid->endBatch();

        ASSERT_TRUE (pumpUntil ([&] { return (int) device.ledMessages().size() == c.maps; }));
        pumpFor (30);
        auto maps = device.ledMessages();
        ASSERT_EQ ((int) maps.size(), c.maps);
        for (auto& m : maps)
            EXPECT_EQ (m.address, c.levels ? "/monome/grid/led/level/map" : "/monome/grid/led/map");

        // The whole logical page shows on the device, wherever the rotation puts it.
        for (int y = 0; y < 8; ++y)
        {
            for (int x = 0; x < 16; ++x)
            {
                const auto [dx, dy] = deviceCell (c, x, y);
                if (dx < 0 || dx >= c.w || dy < 0 || dy >= c.h)
                    continue;
                const int expected = c.levels ? levelOf (x, y) : (levelOf (x, y) > 0 ? 15 : 0);
                ASSERT_EQ (device.level (dx, dy), expected) << "logical " << x << "," << y;
            }
        }

        // An unchanged batch sends nothing; one changed cell sends only the block that shows it.
        grid->beginBatch();
        grid->setLed (0, 0, levelOf (0, 0));
        grid->endBatch();
        pumpFor (30);
        EXPECT_EQ ((int) device.ledMessages().size(), c.maps);

        grid->beginBatch();
        grid->setLed (1, 7, levelOf (1, 7) == 0 ? 15 : 0);
        grid->setLed (1, 7, levelOf (1, 7)); // changed and back, in the same block as the next
        grid->setLed (0, 7, levelOf (0, 7) == 0 ? 15 : 0);
        grid->endBatch();
        ASSERT_TRUE (pumpUntil ([&] { return (int) device.ledMessages().size() == c.maps + 1; }));
        pumpFor (30);
        EXPECT_EQ ((int) device.ledMessages().size(), c.maps + 1);
        const auto [dx, dy] = deviceCell (c, 0, 7);
        if (dx >= 0 && dx < c.w && dy >= 0 && dy < c.h)
        {
            EXPECT_EQ (device.ledMessages().back().ints[0], dx / 8 * 8);
            EXPECT_EQ (device.ledMessages().back().ints[1], dy / 8 * 8);
        }
    }
}

TEST_F (MonomeGridTest, KeysArriveInLogicalCoordinatesAndOnlyFromInsideTheDevice)
{
    struct Case
    {
        int w, h, rotation, dx, dy;
        int x, y; // expected logical key, or -1 when dropped
    };

    const Case cases[] {
        { 16, 8, 0, 3, 4, 3, 4 },
        { 16, 8, 2, 0, 0, 15, 7 },
        { 16, 8, 1, 0, 0, 0, 0 },   // non-square grids ignore quarter turns
        { 8, 8, 1, 7, 0, 0, 0 },
        { 8, 8, 3, 0, 7, 0, 0 },
        { 16, 8, 0, 16, 0, -1, -1 },
        { 16, 8, 0, 0, 8, -1, -1 },
        { 16, 8, 2, -1, 0, -1, -1 },
        { 16, 8, 2, 2147483647, 0, -1, -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << "x" << c.h << " r" << c.rotation << " " << c.dx << "," << c.dy);
        FakeGridDevice device (c.w, c.h);
        auto grid = makeGrid();
        grid->rotation = c.rotation;
        std::vector<std::tuple<int, int, bool>> keys;
        grid->onKey = [&] (int x, int y, bool down) { keys.emplace_back (x, y, down); };
        ASSERT_TRUE (connect (*grid, device));

        device.press (c.dx, c.dy, 1);
        device.press (c.dx, c.dy, 0);
        device.sendToApp (juce::OSCMessage ("/other/grid/key", 1, 1, 1)); // not our prefix
        if (c.x < 0)
        {
            pumpFor (60);
            EXPECT_TRUE (keys.empty());
            continue;
        }

        ASSERT_TRUE (pumpUntil ([&] { return keys.size() == 2; }));
        pumpFor (30);
        ASSERT_EQ (keys.size(), 2u);
        EXPECT_EQ (keys[0], std::make_tuple (c.x, c.y, true));
        EXPECT_EQ (keys[1], std::make_tuple (c.x, c.y, false));
    }
}

TEST_F (MonomeGridTest, HostileRepliesAreIgnoredOrBounded)
{
    FakeGridDevice device (16, 8);
    auto grid = makeGrid();
    grid->rotation = 0;
    ASSERT_TRUE (connect (*grid, device));

    // Prefixes no OSC address can be built from are ignored; LED output goes on.
    for (auto* bad : { "monome", "/mo nome", "/a#b", "/a*", "/x{y}", "/a\x01", "" })
        device.sendToApp (juce::OSCMessage ("/sys/prefix", juce::String (bad)));
    device.sendToApp (juce::OSCMessage ("/sys/prefix", "/" + juce::String::repeatedString ("a", 64)));
    device.sendToApp (juce::OSCMessage ("/sys/size", 0, 8));
    device.sendToApp (juce::OSCMessage ("/sys/size", 16, -3));
    device.sendToApp (juce::OSCMessage ("/sys/size", 16)); // too few arguments
    device.sendToApp (juce::OSCMessage ("/sys/size", 12, 8)); // a marker: everything before it was handled
    ASSERT_TRUE (pumpUntil ([&] { return grid->width == 12; }));
    EXPECT_EQ (grid->prefix, "/monome");
    EXPECT_EQ (grid->height, 8);

    grid->setLed (2, 2, 7);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (2, 2) == 7; }));

    // A huge size is held to 32 x 32, so a batch still sends at most two blocks.
    device.sendToApp (juce::OSCMessage ("/sys/size", 100000, 2000000000));
    ASSERT_TRUE (pumpUntil ([&] { return grid->width == 32; }));
    EXPECT_EQ (grid->height, 32);
    const auto before = device.ledMessages().size();
    grid->beginBatch();
    for (int x = 0; x < 16; ++x)
        grid->setLed (x, 0, 3);
    grid->endBatch();
    pumpFor (60);
    EXPECT_LE (device.ledMessages().size() - before, 2u);
}

TEST_F (MonomeGridTest, DeviceReportsAreCheckedAndTheListIsBounded)
{
    FakeSerialosc serialosc;
    serialosc.addDevice (juce::String::repeatedString ("i", 200), juce::String::repeatedString ("t", 200), 4000);
    serialosc.addDevice ("port zero", "", 0);
    serialosc.addDevice ("port too large", "", 70000);
    for (int i = 0; i < 1000; ++i)
        serialosc.addDevice ("id" + juce::String (i), "monome", 5000 + i);

    auto grid = makeGrid (serialosc.getPort());
    int lists = 0;
    grid->onDeviceListChanged = [&] { ++lists; };
    grid->requestDeviceList();
    EXPECT_EQ (lists, 1); // the list was emptied

    ASSERT_TRUE (pumpUntil ([&] { return grid->devices.size() == 16; }));
    pumpFor (200);
    ASSERT_EQ (grid->devices.size(), (size_t) MonomeGrid::maxDevices);
    EXPECT_EQ (grid->devices[0].id.length(), 64);
    EXPECT_EQ (grid->devices[0].type.length(), 64);
    for (auto& d : grid->devices)
        EXPECT_TRUE (d.port >= 1 && d.port <= 65535) << d.id;
    EXPECT_LT (lists, 1 + 1000) << "the list callback comes once per batch of replies";
    EXPECT_FALSE (grid->connected);

    // A new report of a known id updates it in place.
    // The flood of reports may still fill the receive ring on a loaded machine, where a datagram
    // that finds it full is dropped, as UDP may drop it anyway: the report is sent until it lands.
    bool updated = false;
    for (int attempt = 0; attempt < 20 && ! updated; ++attempt)
    {
        serialosc.sendTo (grid->receivePort, juce::OSCMessage ("/serialosc/device", juce::String ("id0"), juce::String (), 6000));
        updated = pumpUntil ([&] { return grid->devices[1].port == 6000; }, 500);
    }
    ASSERT_TRUE (updated);
    EXPECT_EQ (grid->devices.size(), 16u);
    EXPECT_EQ (grid->devices[1].type, "");
}

TEST_F (MonomeGridTest, AFloodWhileNothingPumpsIsBoundedByTheRing)
{
    FakeGridDevice device (16, 8);
    auto grid = makeGrid();
    int keys = 0;
    grid->onKey = [&] (int, int, bool) { ++keys; };
    ASSERT_TRUE (connect (*grid, device));

    for (int i = 0; i < 5000; ++i)
        device.press (i % 16, i % 8, i % 2);

    // Give the receiver's thread time to take every datagram the kernel kept.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    pumpFor (100);
    EXPECT_GT (keys, 0);
    EXPECT_LE (keys, MonomeGrid::incomingCapacity);
}

TEST_F (MonomeGridTest, MalformedDatagramsAreDroppedAndTheReceiverKeepsListening)
{
    FakeGridDevice device (16, 8);
    auto grid = makeGrid();
    grid->rotation = 0;
    std::vector<std::tuple<int, int, bool>> keys;
    grid->onKey = [&] (int x, int y, bool down) { keys.emplace_back (x, y, down); };
    ASSERT_TRUE (connect (*grid, device));

    // Each of these reached the framework's OSC parser before and one of them (an address that is
    // not UTF-8) crashed it on the receive thread.
    const std::vector<std::string> hostile {
        std::string ("/serialosc\xaf" "devi\x8a" "e\0\0\0,ssi\0\0\0\0\xff\xffTdV\x80\x8e\x04monome 256\0\0\0\0\0h", 52),
        std::string ("/sys/size\0\0\0,ii\0\0\0\0\x10", 20),                       // second int cut short
        std::string ("/sys/prefix\0,s\0\0/abc", 20),                                 // string without its end
        std::string ("/sys/prefix\0,s\0\0/\xc3\x28\0\0", 20),                        // not UTF-8
        std::string ("/monome/grid/key\0\0\0\0,b\0\0\x7f\xff\xff\xff", 28),          // blob longer than the datagram
        std::string ("#bundle\0\0\0\0\0\0\0\0\x01\0\0\0\x10/sys/size\0\0\0,ii\0", 36),
        std::string ("\0\0\0\0", 4),
    };
    juce::DatagramSocket sender;
    for (const auto& datagram : hostile)
        ASSERT_EQ (sender.write ("127.0.0.1", grid->receivePort, datagram.data(), (int) datagram.size()), (int) datagram.size());

    device.press (5, 3, 1);
    ASSERT_TRUE (pumpUntil ([&] { return ! keys.empty(); }));
    EXPECT_EQ (keys[0], std::make_tuple (5, 3, true));
    EXPECT_EQ (grid->width, 16);
    EXPECT_EQ (grid->prefix, "/monome");
}

/** A key message as serialosc encodes it: "/monome/grid/key" padded to 20 bytes, ",iii" padded
    to 8, then the three ints. */
std::string oscKey (int x, int y, int state)
{
    std::string bytes ("/monome/grid/key\0\0\0\0,iii\0\0\0\0", 28);
    for (int v : { x, y, state })
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back ((char) (uint8_t) ((uint32_t) v >> shift));
    return bytes;
}

// The ring is the only backlog: while the message thread does not run, what finds it full is
// dropped and counted, and what it held arrives once the thread runs again.
TEST_F (MonomeGridTest, WhatAFullRingDropsIsCounted)
{
    FakeGridDevice device (16, 8);
    auto grid = makeGrid();
    int keys = 0;
    grid->onKey = [&] (int, int, bool) { ++keys; };
    ASSERT_TRUE (connect (*grid, device));
    pumpFor (50);
    keys = 0;
    const auto droppedBefore = grid->droppedIncoming.load();

    const int extra = 44;
    for (int i = 0; i < MonomeGrid::incomingCapacity + extra; ++i)
    {
        const auto datagram = oscKey (i % 16, i % 8, i % 2);
        grid->datagramReceived (datagram.data(), datagram.size());
    }
    EXPECT_EQ (grid->droppedIncoming.load() - droppedBefore, (uint32_t) extra);

    pumpFor (50);
    EXPECT_EQ (keys, MonomeGrid::incomingCapacity);
}

// A peer that sends without a pause, as fast as the message thread handles its keys: each
// dispatch takes at most a ring's worth and leaves the rest to updates of their own, so the
// host's main thread gets back to its other work.
TEST_F (MonomeGridTest, KeysArrivingAsFastAsTheyAreHandledDoNotHoldTheMessageThread)
{
    FakeGridDevice device (16, 8);
    auto grid = makeGrid();
    ASSERT_TRUE (connect (*grid, device));
    pumpFor (50);

    const auto datagram = oscKey (3, 2, 1);
    int keys = 0;
    grid->onKey = [&] (int, int, bool)
    {
        // Another key lands while this one is handled (bounded, so a fault ends too).
        if (++keys < 100000)
            grid->datagramReceived (datagram.data(), datagram.size());
    };

    grid->datagramReceived (datagram.data(), datagram.size());
    grid->dispatchPendingInput();
    EXPECT_LE (keys, MonomeGrid::incomingCapacity);

    // The ones that kept coming are handled by the updates they asked for.
    pumpFor (20);
    EXPECT_GT (keys, MonomeGrid::incomingCapacity);
    grid->onKey = nullptr;
    pumpFor (20);
}

TEST_F (MonomeGridTest, KeysThatAreNotExactlyWellFormedOscAreNoPresses)
{
    FakeGridDevice device (16, 8);
    auto grid = makeGrid();
    grid->rotation = 0;
    std::vector<std::tuple<int, int, bool>> keys;
    grid->onKey = [&] (int x, int y, bool down) { keys.emplace_back (x, y, down); };
    ASSERT_TRUE (connect (*grid, device));

    // Each would be a press of a key of its own (x = its place in the list) if it were read.
    auto keyAt = [] (int x, const std::function<void (std::string&)>& spoil)
    {
        auto bytes = oscKey (x, 0, 1);
        spoil (bytes);
        return bytes;
    };
    const std::vector<std::pair<const char*, std::string>> malformed {
        { "address padding", keyAt (0, [] (std::string& b) { b[18] = 'k'; }) },
        { "type-tag padding", keyAt (1, [] (std::string& b) { b[26] = 1; }) },
        { "four zero bytes left over", keyAt (2, [] (std::string& b) { b.append (4, '\0'); }) },
        { "an int left over", keyAt (3, [] (std::string& b) { b.append ("\0\0\0\x01", 4); }) },
        { "one byte left over", keyAt (4, [] (std::string& b) { b.push_back ('\x01'); }) },
        { "tags naming fewer ints than are there", keyAt (5, [] (std::string& b) { b[23] = '\0'; b.erase (24, 4); }) },
        { "tags naming more ints than are there", keyAt (6, [] (std::string& b) { b.resize (b.size() - 4); }) },
        // Read, this would move the prefix and every later key would miss it.
        { "string padding", std::string ("/sys/prefix\0,s\0\0/abc\0\0\0\x01", 24) },
    };

    juce::DatagramSocket sender;
    for (const auto& [what, datagram] : malformed)
        ASSERT_EQ (sender.write ("127.0.0.1", grid->receivePort, datagram.data(), (int) datagram.size()), (int) datagram.size())
            << what;

    // The well-formed key last, from the same socket: once it is in, every datagram before it was handled.
    const auto good = oscKey (9, 2, 1);
    ASSERT_EQ (sender.write ("127.0.0.1", grid->receivePort, good.data(), (int) good.size()), (int) good.size());
    ASSERT_TRUE (pumpUntil ([&] { return ! keys.empty(); }));
    pumpFor (30);

    EXPECT_EQ (keys, (std::vector<std::tuple<int, int, bool>> { { 9, 2, true } }));
    EXPECT_EQ (grid->prefix, "/monome");
}

TEST (OscDatagram, ReadsMessagesAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        std::string bytes;
        bool read;
        juce::String address;
        int arguments;
    };
    const Case cases[] {
        { std::string ("/sys/size\0\0\0,ii\0\0\0\0\x10\0\0\0\x08", 24), true, "/sys/size", 2 },
        { std::string ("/sys/info\0\0\0", 12), true, "/sys/info", 0 },                              // no type tags
        { std::string ("/a\0\0,sfb\0\0\0\0h\xc3\xa9\0\x3f\x80\0\0\0\0\0\x02xy\0\0", 28), true, "/a", 3 },
        { std::string ("/a\0\0,i\0\0\0\0\0", 11), false, {}, 0 },                                   // int cut short
        { std::string ("/a\0\0,x\0\0", 8), false, {}, 0 },                                          // unknown type
        { std::string ("/a\0\0i\0\0\0\0\0\0\x01", 12), false, {}, 0 },                             // tags without ','
        { std::string ("a\0\0\0", 4), false, {}, 0 },                                              // address without '/'
        { std::string ("/a b\0\0\0\0", 8), false, {}, 0 },                                         // space in the address
        { std::string ("/\xe9\0\0", 4), false, {}, 0 },                                            // not ASCII
        { std::string ("/sys#bun/sdize\0\0le\0", 19), false, {}, 0 },                          // '#' in the address
        { std::string ("/abc", 4), false, {}, 0 },                                                 // no terminator
        { std::string ("/a\0\0,b\0\0\xff\xff\xff\xff", 12), false, {}, 0 },                        // negative blob size
        { std::string ("#bundle\0\0\0\0\0\0\0\0\x01", 16), false, {}, 0 },
        { std::string(), false, {}, 0 },
        // Exactly well-formed or nothing: padding is zeros, and the type tags account for every byte.
        { std::string ("/a\0\0,\0\0\0", 8), true, "/a", 0 },                                     // empty tag list
        { std::string ("/a\0\x01,i\0\0\0\0\0\x01", 12), false, {}, 0 },                        // address padding
        { std::string ("/a\0\0,i\0\x01\0\0\0\x01", 12), false, {}, 0 },                        // type-tag padding
        { std::string ("/a\0\0,s\0\0ab\0\x01", 12), false, {}, 0 },                              // string padding
        { std::string ("/a\0\0,b\0\0\0\0\0\x01x\0\x01\0", 16), false, {}, 0 },                  // blob padding
        { std::string ("/a\0\0,i\0\0\0\0\0\x01\0\0\0\0", 16), false, {}, 0 },                  // four zero bytes left over
        { std::string ("/a\0\0,i\0\0\0\0\0\x01\x01", 13), false, {}, 0 },                       // one byte left over
        { std::string ("/a\0\0,ii\0\0\0\0\0\x01", 12), false, {}, 0 },                         // tags name more than is there
        { std::string ("/sys/info\0\0\0\0\0\0\x01", 16), false, {}, 0 },                         // bytes but no type tags
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()));
        const auto message = quirn::osc::readMessage (c.bytes.data(), c.bytes.size());
        ASSERT_EQ (message.has_value(), c.read);
        if (! c.read)
            continue;
        EXPECT_EQ (message->getAddressPattern().toString(), c.address);
        EXPECT_EQ (message->size(), c.arguments);
    }

    // The values, not only their count
    const auto mixed = quirn::osc::readMessage (cases[2].bytes.data(), cases[2].bytes.size());
    ASSERT_TRUE (mixed.has_value());
    EXPECT_EQ ((*mixed)[0].getString(), juce::String::fromUTF8 ("h\xc3\xa9"));
    EXPECT_EQ ((*mixed)[1].getFloat32(), 1.0f);
    EXPECT_EQ ((*mixed)[2].getBlob().getSize(), 2u);
    const auto size = quirn::osc::readMessage (cases[0].bytes.data(), cases[0].bytes.size());
    EXPECT_EQ ((*size)[0].getInt32(), 16);
    EXPECT_EQ ((*size)[1].getInt32(), 8);
}
