#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** A Novation Launchpad (X, Mini MK3, Pro MK3) reached through a pair of MIDI ports.
    Building it opens nothing; ports open only when the controller connects. */
class LaunchpadGrid
{
public:
    /** One paired Launchpad: the name shown to the user and the two port identifiers. */
    struct PortPair
    {
        juce::String displayName;
        juce::String outputId;
        juce::String inputId;
    };

    LaunchpadGrid() = default;

    bool isConnected() const noexcept { return connected; }
    bool hasSeenInput() const noexcept { return inputSeen; }
    juce::uint32 getConnectTime() const noexcept { return connectTimeMs; }
    juce::String getErrorText() const { return errorText; }

    /** Pad (row, column, velocity), side button (number, down) and connection callbacks,
        installed by the controller. */
    std::function<void (int row, int column, int velocity)> onPad;
    std::function<void (int button, bool down)> onButton;
    std::function<void (bool connected)> onConnection;

    /** Back to live mode and both ports closed; nothing to do while not connected. */
    void close();

private:
    bool connected = false;
    bool inputSeen = false;
    juce::uint32 connectTimeMs = 0;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (LaunchpadGrid)
};
