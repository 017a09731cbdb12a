#pragma once

#include <juce_osc/juce_osc.h>

#include <array>

/** A monome grid reached through the serialosc service (OSC over UDP on 127.0.0.1).
    Building it creates the OSC sender and receiver objects but binds and connects nothing:
    sockets open only when a device scan or a connection is asked for. */
class MonomeGrid
{
public:
    /** One serialosc device of the device list. */
    struct DeviceInfo
    {
        juce::String id;
        juce::String type;
        int port = 0;
    };

    MonomeGrid() = default;

    void setRotation (int quarterTurns) noexcept;
    int getRotation() const noexcept { return rotation; }
    void setVariBright (bool on) noexcept { variBright = on; }
    bool getVariBright() const noexcept { return variBright; }

    bool isConnected() const noexcept { return connected; }
    juce::String getPrefix() const { return prefix; }

    /** Forgets what the LEDs show, so the next redraw sends everything. */
    void invalidateLedCache() noexcept;
    /** Marks every LED off and, when connected, sends prefix + "/grid/led/all" 0. */
    void clearAll();

    /** Sends prefix + address with one int argument when connected. */
    void sendToGrid (const juce::String& address, int value);

    const juce::Array<DeviceInfo>& getDevices() const noexcept { return devices; }
    juce::String getStatusText() const { return statusText; }

private:
    juce::OSCSender sender;
    juce::OSCReceiver receiver;
    juce::Array<DeviceInfo> devices;
    juce::String prefix { "/monome" };
    juce::String statusText;
    int rotation = 0;
    bool variBright = true;
    bool connected = false;
    bool ledCacheValid = false;
    std::array<uint8_t, 256> ledLevels {};

    JUCE_DECLARE_NON_COPYABLE (MonomeGrid)
};
