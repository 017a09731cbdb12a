#include "surfaces/MonomeGrid.h"
#include "surfaces/MonomeController.h"
#include "surfaces/OscPacket.h"

#include <cstring>

namespace
{
const char* const loopback = "127.0.0.1";

/** Copies text into a fixed buffer as UTF-8, at most maxChars characters of it. */
template <size_t size>
void copyText (char (&buffer)[size], const juce::String& text, int maxChars)
{
    text.substring (0, maxChars).copyToUTF8 (buffer, size);
}

bool isInt (const juce::OSCMessage& m, int index) { return m.size() > index && m[index].isInt32(); }
bool isString (const juce::OSCMessage& m, int index) { return m.size() > index && m[index].isString(); }
} // namespace

MonomeGrid::MonomeGrid() = default;

MonomeGrid::~MonomeGrid()
{
    disconnect();
}

//==============================================================================
bool MonomeGrid::isValidPrefix (const juce::String& text)
{
    const int length = text.length();
    if (length < 1 || length > maxTextLength || ! text.startsWithChar ('/'))
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= ' ' || c > '~' || juce::CharPointer_ASCII ("#*,?[]{}").indexOf (c) >= 0)
            return false;
    }

    return true;
}

/** Reads the receive socket: one datagram at a time into a buffer of its own, handed to the grid's
    checks. The framework's OSC receiver is not used, as its parser is not safe on every datagram. */
class MonomeGrid::ReceiveThread : public juce::Thread
{
public:
    ReceiveThread (MonomeGrid& g, juce::DatagramSocket& s) : juce::Thread ("Monome OSC"), grid (g), socket (s) {}
    ~ReceiveThread() override { stopThread (2000); }

    void run() override
    {
        while (! threadShouldExit())
        {
            const int ready = socket.waitUntilReady (true, 100);
            if (ready < 0)
                return;     // shut down
            if (ready == 0)
                continue;

            const int bytes = socket.read (buffer.data(), (int) buffer.size(), false);
            if (bytes > 0)
                grid.datagramReceived (buffer.data(), (size_t) bytes);
        }
    }

private:
    MonomeGrid& grid;
    juce::DatagramSocket& socket;
    std::vector<char> buffer = std::vector<char> (65536);
};

bool MonomeGrid::openReceivePort()
{
    if (receivePort != 0)
        return true;

    for (int i = 0; i < receivePortCount; ++i)
    {
        const int port = receivePortFirst + i;
        if (port <= 0 || port > 65535)
            continue;

        auto socket = std::make_unique<juce::DatagramSocket> (false);
        socket->setEnablePortReuse (false);

        if (! socket->bindToPort (port, loopback))
            continue;

        receiveSocket = std::move (socket);
        receiveThread = std::make_unique<ReceiveThread> (*this, *receiveSocket);
        if (! receiveThread->startThread())
        {
            receiveThread.reset();
            receiveSocket.reset();
            return false;
        }

        receivePort = port;
        return true;
    }

    return false;
}

bool MonomeGrid::connectSender (juce::OSCSender& sender, std::unique_ptr<juce::DatagramSocket>& socket, int port)
{
    sender.disconnect();
    socket.reset();

    if (port <= 0 || port > 65535)
        return false;

    auto newSocket = std::make_unique<juce::DatagramSocket> (false);
    newSocket->setEnablePortReuse (false);

    if (! newSocket->bindToPort (0, loopback) || ! sender.connectToSocket (*newSocket, loopback, port))
    {
        sender.disconnect();
        return false;
    }

    socket = std::move (newSocket);
    return true;
}

void MonomeGrid::requestDeviceList()
{
    openReceivePort();
    devices.clear();

    if (onDeviceListChanged)
        onDeviceListChanged();

    listOnly = true;

    if (connectSender (serialoscSender, serialoscSocket, serialoscPort))
        serialoscSender.send (juce::OSCMessage ("/serialosc/list", juce::String (loopback), receivePort));
}

void MonomeGrid::startDiscovery()
{
    if (! openReceivePort())
    {
        statusText = "Could not open a UDP receive port";
        return;
    }

    listOnly = false;

    if (connectSender (serialoscSender, serialoscSocket, serialoscPort))
        serialoscSender.send (juce::OSCMessage ("/serialosc/list", juce::String (loopback), receivePort));
    else
        statusText = "Could not reach serialosc on port " + juce::String (serialoscPort);
}

void MonomeGrid::selectDevice (const DeviceInfo& device)
{
    deviceId = device.id;
    devicePort = device.port;
    listOnly = false;
    connectToDevice();
}

void MonomeGrid::connectToDevice()
{
    if (devicePort <= 0)
        return;

    if (! connectSender (deviceSender, deviceSocket, devicePort))
    {
        statusText = "Could not connect to device on port " + juce::String (devicePort);
        return;
    }

    deviceSender.send (juce::OSCMessage ("/sys/host", juce::String (loopback)));
    deviceSender.send (juce::OSCMessage ("/sys/port", receivePort));

    // The prefix is always one the address builder accepts (replies are checked before use).
    if (isValidPrefix (prefix))
        deviceSender.send (juce::OSCMessage ("/sys/prefix", prefix));

    deviceSender.send (juce::OSCMessage ("/sys/info"));
}

void MonomeGrid::closeReceiver()
{
    if (receiveSocket != nullptr)
    {
        // Shutting the socket down wakes the thread from its wait; it then ends.
        receiveSocket->shutdown();
        receiveThread->stopThread (2000);
        receiveThread.reset();
        receiveSocket.reset();
    }

    cancelPendingUpdate();
    discardIncoming();
}

void MonomeGrid::discardIncoming() noexcept
{
    Incoming item;
    while (incoming.pop (item)) {}
}

void MonomeGrid::disconnect()
{
    clearAll();
    closeReceiver();

    serialoscSender.disconnect();
    serialoscSocket.reset();
    deviceSender.disconnect();
    deviceSocket.reset();

    devicePort = 0;
    receivePort = 0;

    const bool wasConnected = connected;
    connected = false;

    if (wasConnected && onConnection)
        onConnection (false);
}

//==============================================================================
MonomeGrid::Cell MonomeGrid::toDevice (int x, int y) const noexcept
{
    const bool square = width == height;
    switch (rotation & 3)
    {
        case 1:  return square ? Cell { width - 1 - y, x } : Cell { x, y };
        case 2:  return { width - 1 - x, height - 1 - y };
        case 3:  return square ? Cell { y, width - 1 - x } : Cell { x, y };
        default: return { x, y };
    }
}

MonomeGrid::Cell MonomeGrid::toLogical (int dx, int dy) const noexcept
{
    const bool square = width == height;
    switch (rotation & 3)
    {
        case 1:  return square ? Cell { dy, width - 1 - dx } : Cell { dx, dy };
        case 2:  return { width - 1 - dx, height - 1 - dy };
        case 3:  return square ? Cell { width - 1 - dy, dx } : Cell { dx, dy };
        default: return { dx, dy };
    }
}

void MonomeGrid::sendLed (const char* path, const int* values, int count)
{
    if (deviceSocket == nullptr)
        return;

    try
    {
        juce::OSCMessage message { juce::OSCAddressPattern (prefix + path) };
        for (int i = 0; i < count; ++i)
            message.addInt32 (values[i]);
        deviceSender.send (message);
    }
    catch (const juce::OSCFormatError&)
    {
        // An owner wrote a prefix no address can be built from: nothing is sent.
    }
}

void MonomeGrid::sendCell (int x, int y, int value)
{
    const auto d = toDevice (x, y);

    if (variableBrightness)
        sendLed ("/grid/led/level/set", { d.x, d.y, value });
    else
        sendLed ("/grid/led/set", { d.x, d.y, value != 0 ? 1 : 0 });
}

void MonomeGrid::setLed (int x, int y, int level)
{
    if (! connected || (unsigned) x > 15u || (unsigned) y > 7u)
        return;

    const int value = variableBrightness ? juce::jlimit (0, 15, level) : (level <= 0 ? 0 : 15);
    auto& cached = ledCache[y][x];

    if (cached == value)
        return;

    cached = value;

    if (batching)
        markChanged (x, y);
    else
        sendCell (x, y, value);
}

void MonomeGrid::clearLed (int x, int y)
{
    if (! connected || (unsigned) x > 15u || (unsigned) y > 7u)
        return;

    auto& cached = ledCache[y][x];
    if (cached == 0)
        return;

    cached = 0;

    if (batching)
        markChanged (x, y);
    else
        sendCell (x, y, 0);
}

void MonomeGrid::clearAll()
{
    if (! connected)
        return;

    zeroLedCache();
    sendLed ("/grid/led/all", { 0 });
}

void MonomeGrid::sendQuad (int xOffset, int yOffset)
{
    if (! connected)
        return;

    int values[2 + 64] { xOffset, yOffset };
    int* cells = values + 2;

    for (int row = 0; row < 8; ++row)
    {
        for (int column = 0; column < 8; ++column)
        {
            const auto logical = toLogical (xOffset + column, yOffset + row);
            int level = 0;

            if ((unsigned) logical.x <= 15u && (unsigned) logical.y <= 7u)
                level = juce::jmax (0, ledCache[logical.y][logical.x]);

            if (variableBrightness)
                cells[row * 8 + column] = level;
            else if (level > 0)
                cells[row] |= 1 << column;
        }
    }

    if (variableBrightness)
        sendLed ("/grid/led/level/map", values, 66);
    else
        sendLed ("/grid/led/map", values, 10);
}

void MonomeGrid::markChanged (int x, int y) noexcept
{
    batchDirty = true;

    // The block is the one on the device that shows the cell: with a rotation, or a grid taller
    // than eight rows, that is not simply the block at (8 * (x / 8), 0).
    const auto d = toDevice (x, y);
    if (d.x >= 0 && d.x < juce::jmin (width, maxGridSide) && d.y >= 0 && d.y < juce::jmin (height, maxGridSide))
        changedBlocks[d.y / 8][d.x / 8] = true;
}

void MonomeGrid::beginBatch() noexcept
{
    batching = true;
    batchDirty = false;

    for (auto& row : changedBlocks)
        for (auto& block : row)
            block = false;
}

void MonomeGrid::endBatch()
{
    batching = false;

    if (! connected || ! batchDirty)
        return;

    batchDirty = false;

    for (int by = 0; by < maxBlocks; ++by)
    {
        for (int bx = 0; bx < maxBlocks; ++bx)
        {
            if (changedBlocks[by][bx])
            {
                changedBlocks[by][bx] = false;
                sendQuad (8 * bx, 8 * by);
            }
        }
    }
}

void MonomeGrid::invalidateLedCache() noexcept
{
    for (auto& row : ledCache)
        for (auto& cell : row)
            cell = -1;
}

void MonomeGrid::zeroLedCache() noexcept
{
    for (auto& row : ledCache)
        for (auto& cell : row)
            cell = 0;
}

//==============================================================================
void MonomeGrid::datagramReceived (const void* data, size_t size)
{
    if (auto message = quirn::osc::readMessage (data, size))
        oscMessageReceived (*message);
}

void MonomeGrid::oscMessageReceived (const juce::OSCMessage& m)
{
    // The receiver's thread: nothing of the grid is touched here but the ring.
    const auto address = m.getAddressPattern().toString();
    Incoming item;

    if (address == "/serialosc/device" && isString (m, 0) && isInt (m, 2))
    {
        const int port = m[2].getInt32();
        if (port < 1 || port > 65535)
            return;

        item.kind = Incoming::device;
        item.values[0] = port;
        copyText (item.text[0], m[0].getString(), maxTextLength);
        if (isString (m, 1))
            copyText (item.text[1], m[1].getString(), maxTextLength);
    }
    else if (address == "/sys/prefix" && isString (m, 0))
    {
        const auto text = m[0].getString();
        if (! isValidPrefix (text))
            return;

        item.kind = Incoming::prefixReply;
        copyText (item.text[0], text, maxTextLength);
    }
    else if (address == "/sys/size" && isInt (m, 0) && isInt (m, 1))
    {
        const int w = m[0].getInt32(), h = m[1].getInt32();
        if (w < 1 || h < 1)
            return;

        item.kind = Incoming::size;
        item.values[0] = juce::jmin (w, (int) maxGridSide);
        item.values[1] = juce::jmin (h, (int) maxGridSide);
    }
    else if (address.endsWith ("/grid/key") && address.length() <= maxTextLength + 9
             && isInt (m, 0) && isInt (m, 1) && isInt (m, 2))
    {
        item.kind = Incoming::key;
        for (int i = 0; i < 3; ++i)
            item.values[i] = m[i].getInt32();
        copyText (item.text[0], address, maxTextLength + 9);
    }
    else
    {
        return;
    }

    // A full ring drops the message: the ring is the only backlog a flood can build.
    if (! incoming.push (item))
        droppedIncoming.fetch_add (1, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

void MonomeGrid::handleAsyncUpdate()
{
    dispatchPendingInput();
}

void MonomeGrid::dispatchPendingInput()
{
    bool listChanged = false;
    Incoming item;

    // At most a ring's worth: what was there when the update began and a little more. A peer
    // that sends without a pause must not keep the host's main thread here; what arrives
    // meanwhile asked for an update of its own.
    for (int taken = 0; taken < incomingCapacity && incoming.pop (item); ++taken)
        handleIncoming (item, listChanged);

    if (listChanged && onDeviceListChanged)
        onDeviceListChanged();
}

void MonomeGrid::handleDeviceReport (const Incoming& item, bool& listChanged)
{
    DeviceInfo info { juce::String::fromUTF8 (item.text[0]), juce::String::fromUTF8 (item.text[1]), item.values[0] };

    auto known = std::find_if (devices.begin(), devices.end(), [&] (const DeviceInfo& d) { return d.id == info.id; });

    if (known != devices.end())
        *known = info;
    else if ((int) devices.size() < maxDevices)
        devices.push_back (info);
    else
        return;

    listChanged = true;

    if (! listOnly)
        selectDevice (info);
}

void MonomeGrid::handleIncoming (const Incoming& item, bool& listChanged)
{
    switch (item.kind)
    {
        case Incoming::device:
            handleDeviceReport (item, listChanged);
            break;

        case Incoming::prefixReply:
            prefix = juce::String::fromUTF8 (item.text[0]);
            break;

        case Incoming::size:
            // Only the device we selected can answer with its size.
            if (devicePort <= 0)
                break;

            width = item.values[0];
            height = item.values[1];

            if (! connected)
            {
                connected = true;
                invalidateLedCache();

                if (onConnection)
                    onConnection (true);
            }
            break;

        case Incoming::key:
        {
            if (juce::String::fromUTF8 (item.text[0]) != prefix + "/grid/key")
                break;

            const int dx = item.values[0], dy = item.values[1];
            if (dx < 0 || dx >= width || dy < 0 || dy >= height)
                break;

            const auto logical = toLogical (dx, dy);
            if (onKey)
                onKey (logical.x, logical.y, item.values[2] != 0);
            break;
        }

        default:
            break;
    }
}

//==============================================================================
juce::StringArray monomeDeviceNames (const MonomeController& controller)
{
    juce::StringArray names;

    for (auto& device : controller.grid.devices)
        names.add (device.type.isEmpty() ? device.id : device.type + "  (" + device.id + ")");

    return names;
}
