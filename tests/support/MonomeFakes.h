#pragma once

// Stand-ins for the serialosc service and for one grid it exposes, on loopback UDP sockets of
// their own (free ports chosen by the system), so tests need neither hardware nor the fixed
// serialosc ports and run side by side in parallel processes. Both answer on the receiver's own
// thread, so the test's thread only has to pump the message loop for the grid's side.

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include "tests/support/MessagePump.h"

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quirntest
{
/** A loopback UDP port that was free a moment ago. */
inline int freeUdpPort()
{
    juce::DatagramSocket socket (false);
    socket.setEnablePortReuse (false);
    return socket.bindToPort (0, "127.0.0.1") ? socket.getBoundPort() : -1;
}

/** One OSC message as it arrived: address, type tags, and its ints and strings in order. */
struct OscRecord
{
    juce::String address;
    juce::String tags;
    std::vector<int> ints;
    juce::StringArray strings;
};

inline OscRecord recordOf (const juce::OSCMessage& m)
{
    OscRecord r;
    r.address = m.getAddressPattern().toString();

    for (auto& argument : m)
    {
        if (argument.isInt32())
        {
            r.tags << "i";
            r.ints.push_back (argument.getInt32());
        }
        else if (argument.isString())
        {
            r.tags << "s";
            r.strings.add (argument.getString());
        }
        else
        {
            r.tags << juce::String::charToString ((juce::juce_wchar) (uint8_t) argument.getType());
        }
    }

    return r;
}

/** A loopback OSC endpoint: records what it receives, answers through a handler on the
    receiver's thread and sends from its own socket. */
class FakeOscEndpoint : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    FakeOscEndpoint()
    {
        socket.setEnablePortReuse (false);
        socket.bindToPort (0, "127.0.0.1");
        port = socket.getBoundPort();

        // Room for a burst of LED datagrams while this thread waits for the processor (the system
        // caps it at its own limit).
        const int bufferBytes = 4 << 20;
        setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));

        sendSocket.setEnablePortReuse (false);
        sendSocket.bindToPort (0, "127.0.0.1");
        sender.connectToSocket (sendSocket, "127.0.0.1", 9);

        receiver.addListener (this);
        receiver.connectToSocket (socket);
    }

    ~FakeOscEndpoint() override { stop(); }

    /** Ends receiving. Every derived class calls it first in its destructor, so no message is
        handled while its members go. */
    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        socket.shutdown();
        receiver.disconnect();
        receiver.removeListener (this);
        sender.disconnect();
    }

    int getPort() const noexcept { return port; }

    std::vector<OscRecord> received() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    std::vector<OscRecord> receivedWithAddress (const juce::String& address) const
    {
        std::vector<OscRecord> matching;
        for (auto& r : received())
            if (r.address == address)
                matching.push_back (r);
        return matching;
    }

    size_t receivedCount() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return log.size();
    }

    void clearReceived()
    {
        std::lock_guard<std::mutex> lock (mutex);
        log.clear();
    }

    void sendTo (int targetPort, const juce::OSCMessage& message)
    {
        std::lock_guard<std::mutex> lock (sendMutex);
        sender.sendToIPAddress ("127.0.0.1", targetPort, message);
    }

protected:
    /** The receiver's thread, after the message was recorded (under the endpoint's lock). */
    virtual void handle (const juce::OSCMessage&) {}

    mutable std::mutex mutex;

private:
    void oscMessageReceived (const juce::OSCMessage& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        log.push_back (recordOf (message));
        handle (message);
    }

    juce::DatagramSocket socket { false };
    juce::DatagramSocket sendSocket { false };
    juce::OSCReceiver receiver { "Fake OSC" };
    juce::OSCSender sender;
    std::mutex sendMutex;
    std::vector<OscRecord> log;
    int port = 0;
    bool stopped = false;
};

/** serialosc: answers "/serialosc/list si host port" with one "/serialosc/device ssi" per device. */
class FakeSerialosc final : public FakeOscEndpoint
{
public:
    ~FakeSerialosc() override { stop(); }

    struct Device
    {
        juce::String id, type;
        int port;
    };

    void addDevice (const juce::String& id, const juce::String& type, int devicePort)
    {
        std::lock_guard<std::mutex> lock (mutex);
        devices.push_back ({ id, type, devicePort });
    }

private:
    void handle (const juce::OSCMessage& m) override
    {
        if (m.getAddressPattern().toString() != "/serialosc/list" || m.size() < 2 || ! m[1].isInt32())
            return;

        for (auto& d : devices)
            sendTo (m[1].getInt32(), juce::OSCMessage ("/serialosc/device", d.id, d.type, d.port));
    }

    std::vector<Device> devices;
};

/** One grid of W x H keys as serialosc exposes it. Keeps a level image of every LED message. */
class FakeGridDevice final : public FakeOscEndpoint
{
public:
    FakeGridDevice (int w, int h) : width (w), height (h), image ((size_t) (w * h), 0) {}
    ~FakeGridDevice() override { stop(); }

    /** The size this device reports (a hostile device may claim anything). */
    void setReportedSize (int w, int h)
    {
        std::lock_guard<std::mutex> lock (mutex);
        reportedWidth = w;
        reportedHeight = h;
    }

    /** Whether "/sys/info" is answered at all. */
    void setAnswersInfo (bool answers)
    {
        std::lock_guard<std::mutex> lock (mutex);
        answersInfo = answers;
    }

    int level (int x, int y) const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return image[(size_t) (y * width + x)];
    }

    juce::String currentPrefix() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return prefix;
    }

    int destination() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return destinationPort;
    }

    /** Sends prefix + "/grid/key" x y state to the application. */
    void press (int x, int y, int state)
    {
        sendToApp (juce::OSCMessage (juce::OSCAddressPattern (currentPrefix() + "/grid/key"), x, y, state));
    }

    void sendToApp (const juce::OSCMessage& message) { sendTo (destination(), message); }

    /** LED messages received so far (addresses below the prefix). */
    std::vector<OscRecord> ledMessages() const
    {
        std::vector<OscRecord> leds;
        for (auto& r : received())
            if (r.address.contains ("/grid/led/"))
                leds.push_back (r);
        return leds;
    }

    const int width, height;

private:
    void set (int x, int y, int value)
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            image[(size_t) (y * width + x)] = value;
    }

    void handle (const juce::OSCMessage& m) override
    {
        const auto address = m.getAddressPattern().toString();
        const auto r = recordOf (m);
        auto& v = r.ints;

        if (address == "/sys/port" && r.tags == "i")
            destinationPort = v[0];
        else if (address == "/sys/host" && r.tags == "s")
            host = r.strings[0];
        else if (address == "/sys/prefix" && r.tags == "s")
            prefix = r.strings[0];
        else if (address == "/sys/rotation" && r.tags == "i")
            rotation = v[0];
        else if (address == "/sys/info" && answersInfo)
        {
            sendTo (destinationPort, juce::OSCMessage ("/sys/id", juce::String ("fake")));
            sendTo (destinationPort, juce::OSCMessage ("/sys/size", reportedWidth, reportedHeight));
            sendTo (destinationPort, juce::OSCMessage ("/sys/host", host));
            sendTo (destinationPort, juce::OSCMessage ("/sys/port", destinationPort));
            sendTo (destinationPort, juce::OSCMessage ("/sys/prefix", prefix));
            sendTo (destinationPort, juce::OSCMessage ("/sys/rotation", rotation));
        }
        else if (address == prefix + "/grid/led/set" && r.tags == "iii")
            set (v[0], v[1], v[2] != 0 ? 15 : 0);
        else if (address == prefix + "/grid/led/level/set" && r.tags == "iii")
            set (v[0], v[1], v[2]);
        else if ((address == prefix + "/grid/led/all" || address == prefix + "/grid/led/level/all") && r.tags == "i")
            std::fill (image.begin(), image.end(), address.contains ("level") ? v[0] : (v[0] != 0 ? 15 : 0));
        else if (address == prefix + "/grid/led/map" && v.size() == 10)
        {
            const int x0 = v[0] / 8 * 8, y0 = v[1] / 8 * 8;
            for (int row = 0; row < 8; ++row)
                for (int k = 0; k < 8; ++k)
                    set (x0 + k, y0 + row, (v[(size_t) (2 + row)] >> k) & 1 ? 15 : 0);
        }
        else if (address == prefix + "/grid/led/level/map" && v.size() == 66)
        {
            const int x0 = v[0] / 8 * 8, y0 = v[1] / 8 * 8;
            for (int i = 0; i < 64; ++i)
                set (x0 + i % 8, y0 + i / 8, v[(size_t) (2 + i)]);
        }
    }

    std::vector<int> image;
    juce::String prefix { "/monome" };
    juce::String host { "127.0.0.1" };
    int destinationPort = 0;
    int rotation = 0;
    int reportedWidth = width, reportedHeight = height;
    bool answersInfo = true;
};
} // namespace quirntest
