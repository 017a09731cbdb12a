#pragma once

#include "core/BoundedMpscQueue.h"

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class MonomeController;

/** A monome grid reached through the serialosc service (OSC over UDP on 127.0.0.1).
    Building it creates the OSC sender and receiver objects but binds and connects nothing:
    sockets open only when a device scan or a connection is asked for.

    Every socket is bound to the loopback address without address reuse, so neither another
    program on the network nor a second instance can read or inject this grid's traffic.
    Datagrams arrive on the receiver's thread, which only checks them, copies them into a fixed
    ring and wakes the message thread; every field below is read and written on the message
    thread alone. */
class MonomeGrid : private juce::AsyncUpdater
{
public:
    /** One serialosc device of the device list. */
    struct DeviceInfo
    {
        juce::String id;
        juce::String type;
        int port = 0;
    };

    MonomeGrid();
    ~MonomeGrid() override;

    /** Key callback in logical coordinates. */
    std::function<void (int x, int y, bool down)> onKey;
    /** True when the device first reports its size, false on disconnect. */
    std::function<void (bool connected)> onConnection;
    /** The device list was cleared or an entry was added or updated (once per batch of replies). */
    std::function<void()> onDeviceListChanged;

    juce::String prefix { "/monome" };
    juce::String deviceId;
    int devicePort = 0;
    int receivePort = 0;
    int width = 8;
    int height = 8;
    bool connected = false;
    bool variableBrightness = true;
    bool listOnly = false;
    int rotation = 2;
    /** Logical level per cell [y][x]; -1 marks a cell whose LED on the device may differ. */
    int ledCache[8][16] {};
    bool batching = false;
    bool batchDirty = false;
    std::vector<DeviceInfo> devices;
    juce::String statusText;

    /** Where serialosc listens and where our replies may be received; tests move them to free ports. */
    int serialoscPort = 12002;
    int receivePortFirst = 8000;
    int receivePortCount = 20;

    static constexpr int maxDevices = 16;
    static constexpr int maxTextLength = 64;
    static constexpr int maxGridSide = 32;
    static constexpr int incomingCapacity = 256;
    /** Messages the receiver's thread dropped because the ring was full (the message thread had
        fallen that far behind). Any thread. */
    std::atomic<uint32_t> droppedIncoming { 0 };

    /** Binds the first free loopback port of the receive range, unless one is bound already. */
    bool openReceivePort();
    /** Empties the device list and asks serialosc for it again; replies only fill the list. */
    void requestDeviceList();
    /** Asks serialosc for its devices; every reply selects and connects its device. */
    void startDiscovery();
    void selectDevice (const DeviceInfo& device);
    void connectToDevice();
    /** Blanks a connected grid, closes every socket and reports the loss of a connection. */
    void disconnect();

    void setLed (int x, int y, int level);
    void clearLed (int x, int y);
    void clearAll();
    /** One 8 x 8 block in device coordinates, from the cache. */
    void sendQuad (int xOffset, int yOffset);

    /** LED changes from here on only update the cache, until endBatch. */
    void beginBatch() noexcept;
    /** Ends a batch: every device block that shows a cell changed in the batch is sent. */
    void endBatch();
    /** Every cached level -1, so the next draw resends each cell. */
    void invalidateLedCache() noexcept;
    /** Every cached level 0 (what the device shows after "/grid/led/all" 0). */
    void zeroLedCache() noexcept;

    /** The receiver's thread: checks and queues one datagram's message. */
    void oscMessageReceived (const juce::OSCMessage& message);
    /** The receiver's thread: reads one datagram (see quirn::osc::readMessage) and queues its
        message; anything unreadable is dropped. */
    void datagramReceived (const void* data, size_t size);
    /** Handles the queued messages now, on the message thread (the asynchronous update does the
        same when the message loop runs). */
    void dispatchPendingInput();

    int getRotation() const noexcept { return rotation; }
    bool getVariBright() const noexcept { return variableBrightness; }
    bool isConnected() const noexcept { return connected; }

    struct Cell
    {
        int x = 0, y = 0;
    };

    /** Logical cell to device cell, and back (rotations 1 and 3 act only on square grids). */
    Cell toDevice (int x, int y) const noexcept;
    Cell toLogical (int deviceX, int deviceY) const noexcept;

    /** A prefix that every OSC address built from it accepts: "/" and up to 63 printable
        characters, none of them a space or one of # * , ? [ ] { }. */
    static bool isValidPrefix (const juce::String& text);

private:
    /** One checked message, copied out of the receiver's thread. */
    struct Incoming
    {
        enum Kind : int { device, prefixReply, size, key };
        int kind = device;
        int values[3] {};
        // Text in UTF-8: device id and type (each up to 64 characters), a prefix, or a key's address.
        char text[2][maxTextLength * 4 + 1] {};
    };

    void handleAsyncUpdate() override;
    void handleIncoming (const Incoming& item, bool& listChanged);
    void handleDeviceReport (const Incoming& item, bool& listChanged);
    void discardIncoming() noexcept;

    void sendCell (int x, int y, int value);
    /** Inside a batch: the device block showing logical (x, y) has to be sent at its end. */
    void markChanged (int x, int y) noexcept;
    bool connectSender (juce::OSCSender& sender, std::unique_ptr<juce::DatagramSocket>& socket, int port);
    void closeReceiver();
    /** Sends prefix + path with int arguments to the device; nothing when the address cannot be built. */
    void sendLed (const char* path, const int* values, int count);
    void sendLed (const char* path, std::initializer_list<int> values) { sendLed (path, values.begin(), (int) values.size()); }

    // The sockets outlive the receiver and senders that use them.
    std::unique_ptr<juce::DatagramSocket> receiveSocket;
    std::unique_ptr<juce::DatagramSocket> serialoscSocket;
    std::unique_ptr<juce::DatagramSocket> deviceSocket;

    class ReceiveThread;
    std::unique_ptr<ReceiveThread> receiveThread;
    juce::OSCSender serialoscSender;
    juce::OSCSender deviceSender;

    BoundedMpscQueue<Incoming, (size_t) incomingCapacity> incoming;

    static constexpr int maxBlocks = maxGridSide / 8;
    bool changedBlocks[maxBlocks][maxBlocks] {};

    JUCE_DECLARE_NON_COPYABLE (MonomeGrid)
};

/** One display name per serialosc device: "type  (id)", or the id alone when the type is empty. */
juce::StringArray monomeDeviceNames (const MonomeController& controller);
